"""Every write lands in the directory that was checked: a directory swapped
for a link while a slow disk flushes the song, a recovery file asked for
through another user's directory link in a shared directory, names of the
longest legal length, and a song the user may write in a directory they may
not. The real program as root and as nobody, reading back the bytes and
owners of every file afterwards.

    python3 pinned_writes_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 \\
        --faults build/tests/e2e/libfile_faults.so the_directory_swapped_during_a_slow_save
"""

import os
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import files_fixtures  # noqa: E402
from files_fixtures import (EDITED, FAILED, NOBODY, SAVED, SONG, Pty, as_root, cli, edit_and_end,  # noqa: E402
                            message_gone, read, scratch, skip, sticky_directory, write)
from program_environment import Scratch, program_for_user  # noqa: E402
from zimbela_e2e import Terminal, check, run_tests  # noqa: E402

ZIMBELA = FAULTS = None
SLOW_MS = 3000
TUNE = "X:1\nT:t\nM:4/4\nL:1/4\nK:C\nC D E F|\n"
IMPORTED = "  60 500 62 500 64 500 65 500\n"
IMPORTED_EDITED = "  60 500 60 500 62 500 64 500\n  65 500\n"  # after '+' on the first note


def shared_with_nobodys_directory():
    """S (root's, sticky, everyone may write) holding e (nobody's), as /tmp
    holds a user's directory; and a victim directory of root's that nobody
    would like root to write into."""
    shared = sticky_directory(0)
    e = os.path.join(shared, "e")
    os.mkdir(e)
    os.chown(e, NOBODY, NOBODY)
    victim = scratch()
    write(os.path.join(victim, "song.txt"), "root's own\n", 0o600)
    return shared, e, victim


def swap_for_link(shared, victim):
    """What nobody does in S: their directory moved aside, a link of theirs
    to root's directory in its place."""
    os.rename(os.path.join(shared, "e"), os.path.join(shared, "e.old"))
    os.symlink(victim, os.path.join(shared, "e"))
    os.lchown(os.path.join(shared, "e"), NOBODY, NOBODY)


def cli_with_swap(args, shared, victim, env, what):
    """The command line, with nobody's swap made a third of the slow flush
    in; checks that the program was still running well after the swap."""
    swapped_at = []
    swapper = threading.Timer(SLOW_MS / 3000.0, lambda: (swap_for_link(shared, victim),
                                                         swapped_at.append(time.monotonic())))
    swapper.start()
    try:
        status, _, err = cli(args, shared, env=env)
    finally:
        swapper.join()
    ended_at = time.monotonic()
    check(swapped_at and ended_at - swapped_at[0] > SLOW_MS / 3000.0,
          "%s: the swap did not come during the save" % what)
    return status, err


def check_victim_untouched(victim, what):
    check(read(os.path.join(victim, "song.txt")) == "root's own\n", "%s: the victim's song.txt written" % what)
    check(sorted(os.listdir(victim)) == ["song.txt"], "%s: files in the victim's directory: %s"
          % (what, sorted(os.listdir(victim))))
    st = os.stat(os.path.join(victim, "song.txt"))
    check(st.st_uid == 0 and st.st_mode & 0o777 == 0o600, "%s: the victim's song.txt now %d %o"
          % (what, st.st_uid, st.st_mode & 0o777))


def key_8_during_the_flush(slow):
    """8 during the flush: the song and its backup land in e.old."""
    shared, e, victim = shared_with_nobodys_directory()
    try:
        write(os.path.join(e, "song.txt"), SONG)
        with Terminal(ZIMBELA, args=[os.path.join(e, "song.txt")], env=slow) as term:
            term.wait_screen("title_dosv")
            term.send("Space")
            term.wait_text("ｻｲｽﾞ 0002")
            term.type("+8")
            time.sleep(SLOW_MS / 3000.0)
            swap_for_link(shared, victim)
            swapped = time.monotonic()
            term.wait_text(SAVED, timeout=SLOW_MS / 1000.0 + 20)
            took = time.monotonic() - swapped
            check(took > SLOW_MS / 3000.0, "8: saved %.1f s after the swap: the swap came after the save" % took)
            message_gone(term, SAVED)
            term.send("9")
            term.wait_exit()
        old = os.path.join(shared, "e.old")
        check(read(os.path.join(old, "song.txt")) == EDITED, "8: the song in e.old %r"
              % read(os.path.join(old, "song.txt")))
        check(read(os.path.join(old, "song.bak")) == SONG, "8: the backup in e.old %r"
              % read(os.path.join(old, "song.bak")))
        check_victim_untouched(victim, "8 during the flush")
    finally:
        shutil.rmtree(shared, ignore_errors=True)
        shutil.rmtree(victim, ignore_errors=True)


def import_during_the_flush(slow):
    """--import during the flush: the song and its backup land in e.old."""
    shared, e, victim = shared_with_nobodys_directory()
    try:
        write(os.path.join(e, "song.txt"), SONG)
        write(os.path.join(shared, "tune.abc"), TUNE)
        status, err = cli_with_swap(["--import", "tune.abc", "e/song.txt"], shared, victim, slow, "--import")
        old = os.path.join(shared, "e.old")
        check(status == 0, "--import during the flush: status %d %r" % (status, err))
        check(read(os.path.join(old, "song.txt")) == IMPORTED, "--import: the song in e.old %r"
              % read(os.path.join(old, "song.txt")))
        check(read(os.path.join(old, "song.bak")) == SONG, "--import: the backup in e.old %r"
              % read(os.path.join(old, "song.bak")))
        check_victim_untouched(victim, "--import during the flush")
    finally:
        shutil.rmtree(shared, ignore_errors=True)
        shutil.rmtree(victim, ignore_errors=True)


def export_during_the_flush(slow):
    """--export during the flush: the tune lands in e.old."""
    shared, e, victim = shared_with_nobodys_directory()
    try:
        write(os.path.join(shared, "song.txt"), SONG)
        status, err = cli_with_swap(["--export", "e/out.abc", "song.txt"], shared, victim, slow, "--export")
        exported = read(os.path.join(shared, "e.old", "out.abc")) or ""
        check(status == 0, "--export during the flush: status %d %r" % (status, err))
        check(exported.startswith("X:"), "--export: the tune in e.old %r" % exported[:40])
        check_victim_untouched(victim, "--export during the flush")
    finally:
        shutil.rmtree(shared, ignore_errors=True)
        shutil.rmtree(victim, ignore_errors=True)


def swapped_before_the_save():
    """Swapped after the load, before 8: the walk meets nobody's link."""
    shared, e, victim = shared_with_nobodys_directory()
    try:
        write(os.path.join(e, "song.txt"), SONG)
        write(os.path.join(shared, "tune.abc"), TUNE)
        with Terminal(ZIMBELA, args=[os.path.join(e, "song.txt")]) as term:
            term.wait_screen("title_dosv")
            term.send("Space")
            term.wait_text("ｻｲｽﾞ 0002")
            swap_for_link(shared, victim)
            term.type("+8")
            term.wait_text(FAILED)
            message_gone(term, FAILED)
            term.send("9")
            term.wait_exit()
        check(read(os.path.join(shared, "e.old", "song.txt")) == SONG, "the song in e.old changed")
        check_victim_untouched(victim, "8 after the swap")
        status, _, err = cli(["--import", "tune.abc", "e/song.txt"], shared)
        check(status == 1 and "a link in a shared directory that another user owns" in err,
              "--import after the swap: status %d %r" % (status, err))
        check_victim_untouched(victim, "--import after the swap")
    finally:
        shutil.rmtree(shared, ignore_errors=True)
        shutil.rmtree(victim, ignore_errors=True)


def test_the_directory_swapped_during_a_slow_save(programs):
    """Root saves S/e/song.txt (8, --import, --export) while nobody swaps e for a
    link to root's directory during the flush: the song lands in the
    directory that was checked (now e.old), never through the link. A swap
    made before the save begins is met by the walk and refused, with the
    failed message."""
    if not as_root():
        skip("needs root and another user")
    slow = {"LD_PRELOAD": FAULTS, "FAULT_FSYNC_DELAY_MS": str(SLOW_MS)}
    key_8_during_the_flush(slow)
    import_during_the_flush(slow)
    export_during_the_flush(slow)
    swapped_before_the_save()


def test_the_recovery_file_through_a_directory_link_in_a_shared_directory(programs):
    """nobody's link S/vdir to root's directory: root's `zimbela
    vdir/ZIMBELA.TXT` refuses to load through it, and its recovery file goes
    to the state directory, never into root's directory."""
    if not as_root():
        skip("needs root and another user")
    shared = sticky_directory(0)
    victim = scratch()
    try:
        write(os.path.join(victim, "ZIMBELA.TXT"), SONG, 0o600)
        os.symlink(victim, os.path.join(shared, "vdir"))
        os.lchown(os.path.join(shared, "vdir"), NOBODY, NOBODY)
        with Pty(["vdir/ZIMBELA.TXT"], cwd=shared) as run:
            how, _ = edit_and_end(run, signal.SIGHUP, "the editor through nobody's link")
            check(how == ("signal", signal.SIGHUP), "ended by %s" % (how,))
            kept = os.path.join(run.scratch.state, "zimbela", "ZIMBELA.SAV")
            check(read(kept) == "  60 480\n", "the recovery file in the state directory: %r" % read(kept))
            check(str(kept) in run.stderr_text(), "standard error %r" % run.stderr_text())
        check(sorted(os.listdir(victim)) == ["ZIMBELA.TXT"], "files in root's directory: %s"
              % sorted(os.listdir(victim)))
        check(read(os.path.join(victim, "ZIMBELA.TXT")) == SONG, "root's song written")
    finally:
        shutil.rmtree(shared, ignore_errors=True)
        shutil.rmtree(victim, ignore_errors=True)


def save_twice(name, d):
    """8 on a new song, and again after one more note."""
    with Terminal(ZIMBELA, args=[name], directory=d) as term:
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_text("ｻｲｽﾞ 0000")
        for _ in range(2):
            term.type("+8")
            term.wait_text(SAVED)
            message_gone(term, SAVED)
        term.send("9")
        term.wait_exit()


def test_names_of_the_longest_legal_length_save(programs):
    """A 254-byte name, with an extension and without, is saved by 8, twice
    (the second time with its backup), imported into, and its edits kept by
    a recovery file: the temporary names stay short whatever the song's, and
    the backup and the recovery file are named within NAME_MAX where the
    song's name with their extension would not fit."""
    for name in ("s" * 250 + ".txt", "n" * 254):
        d = scratch()
        try:
            save_twice(name, d)
            check(read(os.path.join(d, name)) == "  60 480 60 480\n", "%d bytes: the song %r"
                  % (len(name), read(os.path.join(d, name))))
            others = [n for n in os.listdir(d) if n != name]
            check(len(others) == 1 and read(os.path.join(d, others[0])) == "  60 480\n",
                  "%d bytes: beside the song %s" % (len(name), others))
            check(all(len(n.encode()) <= 255 for n in os.listdir(d)), "a name over NAME_MAX")
            check(others[0].startswith(name[:200]), "the backup does not show whose it is: %s" % others[0])
            write(os.path.join(d, "tune.abc"), TUNE)
            status, _, err = cli(["--import", "tune.abc", name], d)
            check(status == 0 and read(os.path.join(d, name)) == IMPORTED, "%d bytes: --import %d %r"
                  % (len(name), status, err))
            with Pty([name], cwd=d) as run:
                how, _ = edit_and_end(run, signal.SIGHUP)
                check(how == ("signal", signal.SIGHUP), "ended by %s" % (how,))
                made = [n for n in os.listdir(d) if n not in others + [name, "tune.abc"] and not n.startswith(".")]
                check(len(made) == 1, "%d bytes: the recovery file %s, standard error %r"
                      % (len(name), made, run.stderr_text()))
                check(made[0].startswith(name[:200]) and len(made[0]) <= 255,
                      "the recovery file's name %r" % made[0])
                check(read(os.path.join(d, made[0])) == IMPORTED_EDITED,
                      "the recovery file holds %r" % read(os.path.join(d, made[0])))
            check(not [n for n in os.listdir(d) if n.startswith(".")], "temporary files left")
        finally:
            shutil.rmtree(d, ignore_errors=True)


def cli_as_nobody(args, cwd):
    """The command line as nobody, with a private state directory of
    nobody's: (status, standard error, the state directory)."""
    private = Scratch()
    private.give_to(NOBODY)
    environment = dict(os.environ)
    environment.update(private.private_environment())

    def become_nobody():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)

    result = subprocess.run([program_for_user(ZIMBELA, NOBODY)] + list(args), cwd=cwd, env=environment,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60, preexec_fn=become_nobody)
    return result.returncode, result.stderr.decode(errors="replace"), private


def wait_for(condition, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def check_written_in_place(song, before, directory, what):
    after = os.stat(song)
    check((after.st_ino, after.st_uid, after.st_mode & 0o777) == (before.st_ino, 0, 0o666),
          "%s: the song is no longer root's 666 file: %d %o" % (what, after.st_uid, after.st_mode & 0o777))
    check(sorted(os.listdir(directory)) == ["song.txt", "tune.abc"], "%s: files made in root's directory: %s"
          % (what, sorted(os.listdir(directory))))


def test_a_song_the_user_may_write_in_a_directory_they_may_not(programs):
    """nobody saves a 666 song in root's 755 directory (--import, and 8 in
    the editor): the old song is kept whole in nobody's state directory
    first, then the song is written in place, the file still root's with
    its mode, nothing made in root's directory."""
    if not as_root():
        skip("needs root and another user")
    d = scratch()
    try:
        os.chmod(d, 0o755)
        song = os.path.join(d, "song.txt")
        write(song, SONG, 0o666)
        write(os.path.join(d, "tune.abc"), TUNE, 0o644)
        before = os.stat(song)
        status, err, private = cli_as_nobody(["--import", "tune.abc", song], d)
        try:
            check(status == 0, "--import as nobody: %d %r" % (status, err))
            check(read(song) == IMPORTED, "--import: the song %r" % read(song))
            kept = os.path.join(private.state, "zimbela", "song.bak")
            check(read(kept) == SONG, "--import: the old song in the state directory %r" % read(kept))
            said = "zimbela: %s: written in place; the old song is kept in %s\n" % (song, kept)
            check(err == said, "--import said %r" % err)
            check(os.stat(kept).st_uid == NOBODY and os.stat(kept).st_mode & 0o777 == 0o600,
                  "--import: the copy is not nobody's own")
            check_written_in_place(song, before, d, "--import")
        finally:
            private.close()
        with Pty([song], cwd=d, user=NOBODY) as run:
            run.to_editor()
            run.key(b"+")
            run.send(b"8")
            wait_for(lambda: read(song) == IMPORTED_EDITED, "the save in place")
            kept = os.path.join(run.scratch.state, "zimbela", "song.bak")
            check(read(kept) == IMPORTED, "8: the old song in the state directory %r" % read(kept))
            run.settle()
            run.finish()
            check_written_in_place(song, before, d, "8")
    finally:
        shutil.rmtree(d, ignore_errors=True)


def setup(programs):
    global ZIMBELA, FAULTS
    ZIMBELA, FAULTS = programs.zimbela, programs.faults
    files_fixtures.setup(programs)


if __name__ == "__main__":
    run_tests(globals(), setup)
