// Where a PulseAudio-protocol server (PulseAudio, or PipeWire's) can be,
// looked for the way its client library looks: a server named in
// $PULSE_SERVER, or the socket of the user's or the system's server.
//
// A client library that finds no server leaves directories behind as it
// searches ($TMPDIR/pulse-*, the runtime directory, ~/.config/pulse), and
// not only ours: ALSA's hook that routes to such a server searches too.
// So where no server is named and no socket is there, the usual socket of
// the user's server is named in $PULSE_SERVER: every library then looks
// there alone, creates nothing, and still finds a server that starts there
// later.
#pragma once

// Names the usual socket where no server is in sight. Changes the
// environment: call before threads that may read it are started.
void sound_server_name_if_none();
// True where a server can be there: named, or its socket present.
bool sound_server_in_sight();
