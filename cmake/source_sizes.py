#!/usr/bin/env python3
"""The size rule: no source file over 400 lines, no function over 60.

Checks the C++ (.cpp, .h) and Python (.py) files of the given folders,
recursively. A C++ function is counted from the line of its opening brace to
the line of its closing brace (lambdas and local classes count towards the
function around them); a Python function from its `def` to its last line.
Comments and string literals are skipped when braces are counted.

    source_sizes.py [--enforce] [--report FILE] TOP FOLDER...
    source_sizes.py --self-test

Prints every file and function over the limits. With --enforce it fails when
there is one; without, it only reports. --report also writes the list to FILE.
"""

import argparse
import os
import re
import sys
import tempfile

MAX_FILE_LINES = 400
MAX_FUNCTION_LINES = 60

CONTROL = re.compile(r"^(if|for|while|switch|catch|do|else|try)\b")
SCOPE = re.compile(r"\b(namespace|struct|class|union|extern)\b")
DATA = re.compile(r"(\benum\b|=\s*$|=\s*\w*\s*$|\breturn\b|[\[,(]\s*$)")
FUNCTION_END = re.compile(
    r"\)\s*((const|noexcept(\s*\([^)]*\))?|override|final|mutable|volatile|&&|&)\s*)*"
    r"(->\s*[\w:<>,\s*&]+)?\s*$")
INITIALIZERS = re.compile(r"\)\s*:\s*\w.*[)}]\s*$", re.S)


def strip_cpp(text):
    """The text with comments, string and character literals blanked out
    (newlines kept, so that line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            j = text.find(")" + delimiter + '"', open_paren)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def is_function_head(head):
    head = " ".join(head.split())
    if not head or CONTROL.match(head) or head.startswith("#"):
        return False
    if "(" not in head or DATA.search(head):
        return False
    return bool(FUNCTION_END.search(head) or INITIALIZERS.search(head))


def cpp_functions(text):
    """(first line, last line, name) of each function body in C++ text."""
    code = strip_cpp(text)
    functions = []
    stack = []  # per open brace: "scope", "data", or ("function", line, name)
    head_start = 0
    line = 1
    for i, c in enumerate(code):
        if c == "\n":
            line += 1
        elif c in ";":
            head_start = i + 1
        elif c == "{":
            inside_function = any(isinstance(kind, tuple) for kind in stack)
            inside_data = "data" in stack
            head = code[head_start:i]
            if inside_function or inside_data:
                stack.append("block")
            elif SCOPE.search(head) and "(" not in head.split("{")[-1]:
                stack.append("scope")
            elif is_function_head(head):
                name = re.findall(r"([~\w:]+|operator\s*\S+)\s*\(", head)
                stack.append(("function", line, name[0] if name else "?"))
            else:
                stack.append("data")
            head_start = i + 1
        elif c == "}":
            if stack:
                kind = stack.pop()
                if isinstance(kind, tuple):
                    functions.append((kind[1], line, kind[2]))
            head_start = i + 1
    return functions


def python_functions(text):
    """(first line, last line, name) of each def in Python text."""
    lines = text.split("\n")
    functions = []
    for number, row in enumerate(lines):
        match = re.match(r"^(\s*)(async\s+)?def\s+(\w+)", row)
        if not match:
            continue
        indent = len(match.group(1))
        last = number
        for later in range(number + 1, len(lines)):
            stripped = lines[later].strip()
            if not stripped:
                continue
            if len(lines[later]) - len(lines[later].lstrip()) <= indent and not stripped.startswith("#"):
                break
            last = later
        functions.append((number + 1, last + 1, match.group(3)))
    return functions


def offences(path, shown):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = []
    count = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
    if count > MAX_FILE_LINES:
        found.append(f"{shown}: {count} lines (at most {MAX_FILE_LINES})")
    functions = python_functions(text) if path.endswith(".py") else cpp_functions(text)
    for first, last, name in functions:
        length = last - first + 1
        if length > MAX_FUNCTION_LINES:
            found.append(f"{shown}:{first}: {name}: {length} lines (at most {MAX_FUNCTION_LINES})")
    return found


def check(top, folders):
    found = []
    for folder in folders:
        for directory, subdirectories, files in os.walk(os.path.join(top, folder)):
            subdirectories[:] = sorted(d for d in subdirectories if not d.startswith("."))
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".py")):
                    path = os.path.join(directory, name)
                    found += offences(path, os.path.relpath(path, top))
    return found


SELF_TEST_CASES = [
    # (file name, text, what is found: file or function names)
    ("short.cpp", "int f() {\n" + "  x();\n" * 58 + "}\n", []),
    ("long.cpp", "int f() {\n" + "  x();\n" * 59 + "}\n", ["f"]),
    ("method.cpp", "namespace {\nstruct S {\n  void m() const {\n" + "  x();\n" * 70 + "  }\n};\n}\n", ["m"]),
    ("ctor.cpp", "S::S(int a) : a_(a), b_(2) {\n" + "  x();\n" * 70 + "}\n", ["S::S"]),
    ("table.cpp", "constexpr Row rows[] = {\n" + "  {1, f(2)},\n" * 70 + "};\n", []),
    ("enum.h", "enum class E {\n" + "  a,\n" * 70 + "};\n", []),
    ("braces_in_text.cpp", 'int f() {\n  s = "}}}";\n  c = \'}\'; // }\n' + "  x();\n" * 70 + "}\n", ["f"]),
    ("lambda.cpp", "void f() {\n  auto g = [&] {\n" + "  x();\n" * 70 + "  };\n}\n", ["f"]),
    ("raw.cpp", 'const char* t = R"(\n' + "}\n" * 70 + ')";\nint g() {\n  return 1;\n}\n', []),
    ("big.h", "// a\n" * 401, ["big.h"]),
    ("long.py", "def f():\n" + "    x()\n" * 60 + "\n\ndef g():\n    pass\n", ["f"]),
    ("short.py", "def f():\n" + "    x()\n" * 59 + "y = 1\n", []),
]


def self_test():
    failures = 0
    with tempfile.TemporaryDirectory() as top:
        for name, text, expected in SELF_TEST_CASES:
            path = os.path.join(top, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            got = offences(path, name)
            named = [name if g.startswith(name + ": ") else g.split(": ")[1] for g in got]
            if named != expected:
                print(f"{name}: expected {expected}, found {got}")
                failures += 1
    print("source sizes: the checker's own cases", "fail" if failures else "pass")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--enforce", action="store_true")
    parser.add_argument("--report")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("top", nargs="?")
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    found = check(args.top, args.folders)
    text = "".join(line + "\n" for line in found)
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            f.write(text)
    sys.stdout.write(text)
    if not found:
        print(f"source sizes: no file over {MAX_FILE_LINES} lines, no function over {MAX_FUNCTION_LINES}")
        return 0
    print(f"source sizes: {len(found)} over the limits" + ("" if args.enforce else " (reported, not enforced)"))
    return 1 if args.enforce else 0


if __name__ == "__main__":
    sys.exit(main())
