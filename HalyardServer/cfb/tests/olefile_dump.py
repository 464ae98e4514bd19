#!/usr/bin/env python3
"""Lists the streams of compound files as an independent reader sees them.

For each file: a line "FILE path", then one line per stream of the root
storage, sorted by name: name (UTF-8), a tab, the size, a tab, the bytes in hex.
"""
import sys

import olefile


def main():
    for path in sys.argv[1:]:
        print("FILE " + path)
        with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
            names = [entry[0] for entry in ole.listdir(streams=True, storages=False) if len(entry) == 1]
            for name in sorted(names):
                data = ole.openstream(name).read()
                size = ole.get_size(name)
                print("%s\t%d\t%s" % (name, size, data.hex()))


if __name__ == "__main__":
    main()
