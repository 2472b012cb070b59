#!/usr/bin/python3
"""FTP server of the task exchange tests, on 127.0.0.1 and a free port.

Prints "PORT <n>" once it listens. Ends when its standard input closes or
after --lifetime seconds, whichever comes first.

Users (password "secret"), all at home in --root:
  user     may do everything
  nodele   may not delete (DELE fails)
  nostor   may not store (STOR fails)
  noretr   may not fetch (RETR fails)
  shop%41  may do everything, with the password "p@ss:%25w/rd#1"
The folder "nolist" may be entered but not listed.
A folder named "hostile" lists, besides its real entries, a file whose name
climbs out of any folder it is copied to. A folder named "ghost" lists,
besides its real entries, an old task file "gone.txt" that cannot be fetched.
"""
import argparse
import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

# Entries listed in a folder of the given name besides its real ones.
EXTRA_ENTRIES = {
    "hostile": "../escape.txt",
    "ghost": "gone.txt",
}
EXTRA_LINE = "-rw-r--r--   1 owner    group          12 Jan 01  2020 %s"
EXTRA_FACTS = "modify=20200101000000;perm=r;size=12;type=file; %s"


class SortedFS(AbstractedFS):
    """Lists folders in name order, so that equal times have a known order."""

    def listdir(self, path):
        return sorted(super().listdir(path))

    def _extra(self, basedir):
        return EXTRA_ENTRIES.get(os.path.basename(os.path.normpath(basedir)))

    def format_list(self, basedir, listing, ignore_err=True):
        yield from super().format_list(basedir, listing, ignore_err)
        if self._extra(basedir):
            yield ((EXTRA_LINE % self._extra(basedir)) + "\r\n").encode("utf8")

    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)
        if self._extra(basedir):
            yield ((EXTRA_FACTS % self._extra(basedir)) + "\r\n").encode("utf8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--lifetime", type=float, default=120)
    parser.add_argument("--no-mlsd", action="store_true")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user("user", "secret", args.root, perm="elradfmwMT")
    authorizer.add_user("nodele", "secret", args.root, perm="elrafmwMT")
    authorizer.add_user("nostor", "secret", args.root, perm="elradfmMT")
    authorizer.add_user("noretr", "secret", args.root, perm="eladfmwMT")
    nolist = os.path.join(args.root, "nolist")
    os.makedirs(nolist, exist_ok=True)
    authorizer.override_perm("user", nolist, "e")
    authorizer.add_user("shop%41", "p@ss:%25w/rd#1", args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.abstracted_fs = SortedFS
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0.1
    if args.no_mlsd:
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "MLSD"}

    logging.basicConfig(level=logging.WARNING)
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)

    deadline = time.monotonic() + args.lifetime
    stdin_closed = threading.Event()

    def watch_stdin():
        while sys.stdin.buffer.read(1):
            pass
        stdin_closed.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    while not stdin_closed.is_set() and time.monotonic() < deadline:
        server.serve_forever(timeout=0.2, blocking=False)
    server.close_all()


if __name__ == "__main__":
    main()
