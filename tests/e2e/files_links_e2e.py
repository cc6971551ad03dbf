"""Files written through links and over other users' files: in a shared
(sticky) directory a link is followed only when it is the user's or the
directory owner's; a replaced file never gains set-id bits; the recovery
file is never followed through a link.

    python3 files_links_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 \\
        --faults build/tests/e2e/libfile_faults.so links_follow_the_shared_directory_rule
"""

import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import files_fixtures  # noqa: E402
from files_fixtures import (EDITED, FAILED, NOBODY, Pty, SAVED, SONG, as_root, cli, edit_and_end,
                            kept_line, message_gone, midi_file, one_line, read, scratch, skip,
                            sticky_directory, write)  # noqa: E402
from zimbela_e2e import Terminal, check, run_tests  # noqa: E402

ZIMBELA = ZIMBELA98 = FAULTS = None


def links_of_others_in_a_shared_directory(shared, secret, followed):
    """Another user's links (out.wav, tune.txt) in a shared directory: followed
    when the directory's owner made them, refused otherwise."""
    write(secret, "root's secret\n", 0o600)
    for name in ("ZIMBELA.TXT", "out.wav", "tune.txt"):
        os.symlink(secret, os.path.join(shared, name))
        os.lchown(os.path.join(shared, name), NOBODY, NOBODY)
    write(os.path.join(shared, "song.txt"), SONG)
    midi_file(os.path.join(shared, "in.mid"))
    status, _, err = cli(["--export", "out.wav", "song.txt"], shared)
    status2, _, err2 = cli(["--import", "in.mid", "tune.txt"], shared)
    if followed:
        check(status == 0 and status2 == 0, "links of the directory's owner: %d %r / %d %r"
              % (status, err, status2, err2))
    else:
        check(status == 1, "export through another user's link: status %d" % status)
        one_line(err, "out.wav", "a link in a shared directory that another user owns")
        check(status2 == 1, "import through another user's link: status %d" % status2)
        one_line(err2, "tune.txt", "a link in a shared directory that another user owns")
        check(read(secret) == "root's secret\n", "the secret was written: %r" % read(secret))
        check(not os.path.exists(os.path.join(shared, "tune.bak")), "a backup of the secret")


def key_8_through_the_link(shared, secret, followed):
    """Key 8, as root, through another user's ZIMBELA.TXT link."""
    write(secret, "root's secret\n", 0o600)
    with Terminal(ZIMBELA, directory=shared) as term:
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_text("ｻｲｽﾞ")
        term.type("+8")
        term.wait_text(SAVED if followed else FAILED)
        message_gone(term, SAVED if followed else FAILED)
        term.send("9")
        term.wait_exit()
        if not followed:
            check(read(secret) == "root's secret\n", "key 8 replaced the secret: %r" % read(secret))
            check(not os.path.exists(os.path.join(shared, "ZIMBELA.BAK")),
                  "the secret's old contents linked in as ZIMBELA.BAK")
        else:
            check(read(secret) != "root's secret\n", "key 8 did not follow the owner's link")


def links_that_are_followed(secret_dir):
    """The user's own link in a shared directory, and anyone's link in a
    directory that is not shared, are followed."""
    for mode, owner in ((0o1777, 0), (0o777, NOBODY)):
        d = scratch()
        try:
            os.chmod(d, mode)
            target = os.path.join(secret_dir, "target.wav")
            write(target, "old")
            os.symlink(target, os.path.join(d, "out.wav"))
            os.lchown(os.path.join(d, "out.wav"), owner, owner)
            write(os.path.join(d, "song.txt"), SONG)
            status, _, err = cli(["--export", "out.wav", "song.txt"], d)
            check(status == 0, "mode %o, link of %d: %d %r" % (mode, owner, status, err))
            check(os.path.islink(os.path.join(d, "out.wav")), "the link was replaced")
            check(read(target, True)[:4] == b"RIFF", "the target is not the export")
        finally:
            shutil.rmtree(d, ignore_errors=True)


def test_links_follow_the_shared_directory_rule(programs):
    """In a sticky directory that everyone may write, a link is followed only
    when it belongs to the user or to the directory's owner; elsewhere, and
    for the user's own links, a link is followed and its target replaced."""
    if not as_root():
        skip("needs root to make another user's link")
    secret_dir = scratch()
    secret = os.path.join(secret_dir, "secret")
    try:
        for owner_of_dir in (0, NOBODY):
            shared = sticky_directory(owner_of_dir)
            followed = owner_of_dir == NOBODY  # the directory's owner made them
            try:
                links_of_others_in_a_shared_directory(shared, secret, followed)
                key_8_through_the_link(shared, secret, followed)
            finally:
                shutil.rmtree(shared, ignore_errors=True)
        links_that_are_followed(secret_dir)
    finally:
        shutil.rmtree(secret_dir, ignore_errors=True)


def test_new_files_never_gain_set_id_bits(programs):
    if not as_root():
        skip("needs root to write over another user's file")
    d = scratch()
    try:
        write(os.path.join(d, "song.txt"), SONG)
        midi_file(os.path.join(d, "in.mid"))
        for mode in (0o4777, 0o2755, 0o1666, 0o6711):
            for args, name in ((["--export", "out.wav", "song.txt"], "out.wav"),
                               (["--export", "out.mid", "song.txt"], "out.mid"),
                               (["--import", "in.mid", "tune.txt"], "tune.txt")):
                path = os.path.join(d, name)
                write(path, SONG if name == "tune.txt" else "old")
                os.chown(path, NOBODY, NOBODY)
                os.chmod(path, mode)
                status, _, err = cli(args, d)
                check(status == 0, "%s over mode %o: %d %r" % (name, mode, status, err))
                got = os.stat(path).st_mode
                check(got & 0o7000 == 0, "%s over mode %o: now %o" % (name, mode, got & 0o7777))
                check(got & 0o777 == mode & 0o777 | 0o600, "%s over mode %o: bits %o" % (name, mode, got & 0o777))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_the_recovery_file_is_never_followed_through_a_link(programs):
    elsewhere = scratch()
    try:
        notes = os.path.join(elsewhere, "notes.txt")
        cases = [
            ("a link to a file elsewhere", lambda d: os.symlink(notes, os.path.join(d, "ZIMBELA.SAV"))),
            ("a dangling link", lambda d: os.symlink(os.path.join(elsewhere, "new.txt"), os.path.join(d, "ZIMBELA.SAV"))),
            ("a link to the song", lambda d: os.symlink("ZIMBELA.TXT", os.path.join(d, "ZIMBELA.SAV"))),
            ("a directory", lambda d: os.mkdir(os.path.join(d, "ZIMBELA.SAV"))),
            ("a FIFO", lambda d: os.mkfifo(os.path.join(d, "ZIMBELA.SAV"))),
        ]
        for what, make in cases:
            write(notes, "my notes\n", 0o600)
            d = scratch()
            try:
                write(os.path.join(d, "ZIMBELA.TXT"), SONG)
                make(d)
                with Pty(cwd=d) as run:
                    how, _ = edit_and_end(run, what=what)
                    check(how == ("signal", signal.SIGHUP), "%s: ended by %s" % (what, how))
                    check(run.read("ZIMBELA.SAV.1") == EDITED, "%s: ZIMBELA.SAV.1 %r" % (what, run.read("ZIMBELA.SAV.1")))
                    check(run.stderr_text() == kept_line(run.path("ZIMBELA.SAV.1")) + "\n",
                          "%s: standard error %r" % (what, run.stderr_text()))
                    check(read(notes) == "my notes\n", "%s: notes.txt written" % what)
                    check(run.read("ZIMBELA.TXT") == SONG, "%s: the song written" % what)
                    check(not os.path.exists(os.path.join(elsewhere, "new.txt")), "%s: a file made elsewhere" % what)
            finally:
                shutil.rmtree(d, ignore_errors=True)
        # Another user's link in a shared directory, to root's private file.
        if as_root():
            shared = sticky_directory(0)
            try:
                write(os.path.join(shared, "ZIMBELA.TXT"), SONG)
                os.symlink(notes, os.path.join(shared, "ZIMBELA.SAV"))
                os.lchown(os.path.join(shared, "ZIMBELA.SAV"), NOBODY, NOBODY)
                with Pty(cwd=shared) as run:
                    how, _ = edit_and_end(run)
                    check(read(notes) == "my notes\n", "root's file written through another user's link")
                    check(run.read("ZIMBELA.SAV.1") == EDITED, "ZIMBELA.SAV.1 %r" % run.read("ZIMBELA.SAV.1"))
            finally:
                shutil.rmtree(shared, ignore_errors=True)
    finally:
        shutil.rmtree(elsewhere, ignore_errors=True)


def setup(programs):
    global ZIMBELA, ZIMBELA98, FAULTS
    ZIMBELA, ZIMBELA98, FAULTS = programs.zimbela, programs.zimbela98, programs.faults
    files_fixtures.setup(programs)


if __name__ == "__main__":
    run_tests(globals(), setup)
