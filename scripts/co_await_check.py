#!/usr/bin/env python3
"""Finds the co_await forms that GCC 12 miscompiles (docs/architecture.md, section 12).

Two rules, over whole statements (an awaited expression may run over several lines):
  - the awaited expression holds no temporary that needs destroying: no QStringLiteral(...), no u"..."_s, no
    braced list and no lambda (GCC 12 destroys such temporaries twice); a plain "..." passed as const char * is fine;
  - no co_await inside the condition of an if, switch or while (GCC 12 crashed on resume there).

Usage: co_await_check.py FILE...   Prints one line per finding (file:line: rule: code) and exits 1 when there is one.
"""

import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
OPENERS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = {")", "]", "}"}


def mask(text):
    """The text with comments and preprocessor lines blanked and every literal's contents replaced.

    Offsets and line breaks stay where they were, so a position in the result is the same position in the source.
    A string literal keeps its prefix and suffix (u"…"_s stays recognisable); its contents become spaces."""
    out = list(text)
    i, n = 0, len(text)
    at_line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            at_line_start = True
            i += 1
            continue
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n and text[j] != "\n":
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 2
                    continue
                j += 1
            blank(i, j)
            i = j
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
            continue
        if c == "'" and i > 0 and text[i - 1].isdigit() and i + 1 < n and text[i + 1].isalnum():
            i += 1  # a digit separator (1'000)
            continue
        if c == '"' or c == "'":
            # A raw string: R"delim( ... )delim", after an optional encoding prefix.
            if c == '"' and i > 0 and text[i - 1] == "R":
                m = re.match(r'"([^()\\ ]{0,16})\(', text[i:])
                if m:
                    end = text.find(")" + m.group(1) + '"', i + m.end())
                    end = n if end < 0 else end + len(m.group(1)) + 1
                    blank(i + 1, end)
                    i = end + 1
                    continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, min(j, n))
            i = j + 1
            continue
        i += 1
    return "".join(out)


def matching(code, i):
    """The index of the bracket that closes the one at i (or len(code))."""
    stack = []
    for k in range(i, len(code)):
        ch = code[k]
        if ch in OPENERS:
            stack.append(OPENERS[ch])
        elif ch in CLOSERS:
            if not stack or stack[-1] != ch:
                return k
            stack.pop()
            if not stack:
                return k
    return len(code)


def awaited_end(code, start):
    """Where the expression after a co_await ends: a ';' or ',' outside brackets, or a bracket closing outside it."""
    depth = 0
    for k in range(start, len(code)):
        ch = code[k]
        if ch in OPENERS:
            depth += 1
        elif ch in CLOSERS:
            if depth == 0:
                return k
            depth -= 1
        elif depth == 0 and ch in ";,":
            return k
    return len(code)


def previous_significant(code, i):
    k = i - 1
    while k >= 0 and code[k].isspace():
        k -= 1
    return code[k] if k >= 0 else ""


def next_significant(code, i):
    k = i
    while k < len(code) and code[k].isspace():
        k += 1
    return k


def temporaries(code, a, b):
    """What in code[a:b] makes a temporary that the awaited expression would have to destroy."""
    found = []
    part = code[a:b]
    if re.search(r"\bQStringLiteral\s*\(", part):
        found.append("QStringLiteral")
    if re.search(r'"\s*_s\b', part):
        found.append('u"..."_s')
    k = a
    while k < b:
        ch = code[k]
        if ch == "[":
            close = matching(code, k)
            before = previous_significant(code, k)
            after = next_significant(code, close + 1)
            follows = code[after:after + 7]
            # A subscript follows an expression; a lambda introducer follows an operator, a comma or a bracket.
            is_subscript = before.isalnum() or before in ("_", ")", "]", '"')
            if not is_subscript and (follows[:1] in ("(", "{", "<") or follows.startswith("mutable")
                                     or follows.startswith("->")):
                found.append("lambda")
                body = code.find("{", close, b)
                k = matching(code, body) + 1 if body >= 0 else close + 1
                continue
        elif ch == "{":
            found.append("braced list")
            k = matching(code, k) + 1
            continue
        k += 1
    return found


def line_of(code, offset):
    return code.count("\n", 0, offset) + 1


def check_text(text):
    """Findings as (line, rule) pairs, in source order."""
    code = mask(text)
    findings = []
    for m in re.finditer(r"\bco_await\b", code):
        start = m.end()
        end = awaited_end(code, start)
        for what in dict.fromkeys(temporaries(code, start, end)):
            findings.append((line_of(code, m.start()), "temporary in an awaited expression (" + what + ")"))
    for m in re.finditer(r"\b(if|switch|while)\b", code):
        k = next_significant(code, m.end())
        if code.startswith("constexpr", k):
            k = next_significant(code, k + len("constexpr"))
        if k >= len(code) or code[k] != "(":
            continue
        close = matching(code, k)
        inner = re.search(r"\bco_await\b", code[k:close])
        if inner:
            findings.append((line_of(code, k + inner.start()), "co_await in the condition of " + m.group(1)))
    return sorted(set(findings))


def main(paths):
    bad = 0
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as e:
            print(f"{path}: cannot read: {e}", file=sys.stderr)
            bad += 1
            continue
        lines = text.split("\n")
        for line, rule in check_text(text):
            print(f"{path}:{line}: {rule}: {lines[line - 1].strip()}")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
