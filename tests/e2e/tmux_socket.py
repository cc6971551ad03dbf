"""Where tmux keeps the socket of a server started with -L NAME, so that a
harness can remove it: tmux 3.3 leaves the socket behind when its server
ends, by kill-server or when its last session ends."""

import os


def tmux_socket_path(name, env=None):
    """The socket of `tmux -L name` run with the environment env (default
    os.environ): $TMUX_TMPDIR or /tmp, then tmux-UID/name."""
    env = os.environ if env is None else env
    base = os.path.realpath(env.get("TMUX_TMPDIR") or "/tmp")
    return os.path.join(base, "tmux-%d" % os.getuid(), name)


def remove_tmux_socket(name, env=None):
    """Removes the socket of an ended `tmux -L name` server, if it is there."""
    try:
        os.unlink(tmux_socket_path(name, env))
    except FileNotFoundError:
        pass
