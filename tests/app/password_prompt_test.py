#!/usr/bin/env python3
"""vemba8021x-cli's password prompt on a terminal: what is typed is not shown, and the
terminal has its echo back afterwards, also when Ctrl+C ends the program at the prompt.

    password_prompt_test.py CLI
"""
import os
import pty
import sys
import termios
import time

CLI = sys.argv[1]
# An adapter no machine has: the client stops right after the password (no MAC to read).
ARGS = [CLI, "--user", "u", "--adapter", "vemba-none0", "--no-dhcp"]


def start():
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(CLI, ARGS)
    return pid, fd


def read_until(fd, text, seconds=10):
    out = b""
    end = time.time() + seconds
    while text not in out and time.time() < end:
        try:
            out += os.read(fd, 1024)
        except OSError:
            break
    return out


def read_rest(fd):
    out = b""
    while True:
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            return out
        if not chunk:
            return out
        out += chunk


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def echo_off_within(fd, seconds=5):
    end = time.time() + seconds
    while time.time() < end:
        if not echo_on(fd):
            return True
        time.sleep(0.02)
    return False


failures = []

# Typed, not shown; the echo is back when the client has read the line.
pid, fd = start()
read_until(fd, b"Password: ")
if not echo_off_within(fd):
    failures.append("the echo is on while the password is typed")
os.write(fd, b"s3cret-typed\n")
out = read_rest(fd)
os.waitpid(pid, 0)
if b"s3cret-typed" in out:
    failures.append("the typed password was shown: %r" % out)
if not echo_on(fd):
    failures.append("the echo stayed off after the password was read")
os.close(fd)

# Ctrl+C at the prompt ends the client as SIGINT does, and gives the echo back.
pid, fd = start()
read_until(fd, b"Password: ")
echo_off_within(fd)
os.write(fd, b"\x03")
read_rest(fd)
_, status = os.waitpid(pid, 0)
if not (os.WIFSIGNALED(status) and os.WTERMSIG(status) == 2):
    failures.append("Ctrl+C at the prompt did not end the client by SIGINT (status %d)" % status)
if not echo_on(fd):
    failures.append("the echo stayed off after Ctrl+C at the prompt")
os.close(fd)

for f in failures:
    print("FAIL:", f)
if not failures:
    print("PASS")
sys.exit(1 if failures else 0)
