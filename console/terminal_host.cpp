// The terminal host lands here.
