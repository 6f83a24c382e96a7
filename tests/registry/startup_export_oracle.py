#!/usr/bin/env python3
"""startup_export_oracle.py <folder>

Reads the Run key as Wine's `reg export` wrote it before, between and after
the test turned two Run values off and restored them through the command
table (startup_toggle_test.cpp, RunValuesComeBackWithTheirType), and checks
each value's type and bytes against what the test wrote, decoded here from
the .reg text alone.
"""
import sys
from pathlib import Path


def read_reg(path):
    """Value name -> (type word, payload) of the one key in a .reg export."""
    raw = path.read_bytes()
    assert raw.startswith(b"\xff\xfe"), f"{path.name}: not UTF-16LE with a byte-order mark"
    lines = raw[2:].decode("utf-16-le").replace("\r\n", "\n").split("\n")
    joined, pending = [], ""
    for line in lines:
        if pending:
            line = pending + line.lstrip()
        # Long hex data goes on after ",\"; a string value ends with its quote.
        if line.endswith("\\"):
            pending = line[:-1]
            continue
        pending = ""
        joined.append(line)
    values = {}
    for line in joined:
        if not line.startswith('"'):
            continue
        # The name is a quoted .reg string; the data follows "=".
        i, name = 1, ""
        while line[i] != '"':
            if line[i] == "\\":
                i += 1
            name += line[i]
            i += 1
        data = line[i + 2:]
        if data.startswith('"'):
            text = data[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            values[name] = ("sz", text)
        elif data.startswith("hex("):
            kind = data[4:data.index(")")]
            hexes = data[data.index(":") + 1:]
            payload = bytes(int(h, 16) for h in hexes.split(",") if h)
            values[name] = ("hex(" + kind + ")", payload)
        else:
            values[name] = ("other", data)
    return values


def utf16(text):
    return text.encode("utf-16-le")


def main():
    folder = Path(sys.argv[1])
    before = read_reg(folder / "run-before.reg")
    off = read_reg(folder / "run-off.reg")
    after = read_reg(folder / "run-after.reg")
    expected = {
        # hex(2) is REG_EXPAND_SZ, hex(7) REG_MULTI_SZ.
        "MarsolinOracleExpand": ("hex(2)", utf16("%SystemRoot%\\system32\\notepad.exe /min\0")),
        "MarsolinOracleMulti": ("hex(7)", utf16("C:\\Tools\\m.exe\0/a b\0第三\0\0")),
    }
    for name, value in expected.items():
        assert before.get(name) == value, f"{name} before: {before.get(name)!r}"
        assert name not in off, f"{name} still there when turned off: {off[name]!r}"
        assert after.get(name) == value, f"{name} restored as {after.get(name)!r}, was {value!r}"
    # A record without the type comes back as a plain string value.
    old = after.get("MarsolinOracleOld")
    assert old == ("sz", "%SystemRoot%\\old.exe"), f"old record restored as {old!r}"
    assert "MarsolinOracleOld" not in before
    print("reg export read by Python: REG_EXPAND_SZ and REG_MULTI_SZ came back byte for byte, "
          "the old record as REG_SZ")


if __name__ == "__main__":
    main()
