#!/usr/bin/python3
"""Checks that every public member of the named classes says which thread may call it.

A member is tagged when the comment block right above its run of declarations
opens with a thread tag ("// [ui] ...", "[audio]", "[owner]", "[any]", or a
longer form such as "[ui, or the owner ...]"), when a comment at the end of
its first line does, or when the heading it stands under does
("// ---- [ui] views ----"). A blank line, another comment block or an access
specifier ends what a tag covers; a heading lasts until the next heading or
access specifier. Types, aliases, friends, deleted members and constants
(which every thread reads) need none.

Run as: threadtags.py <source folder> <class> [<class> ...]
Prints "untagged: Class::member, ..." and exits 1 when any member has no tag.
"""

import pathlib
import re
import sys

TAG = re.compile(r"^\[(ui|audio|owner|any)\b")
HEADING = re.compile(r"^----.*----$")
ACCESS = re.compile(r"^(public|protected|private)\s*:")
NOT_A_MEMBER = re.compile(
    r"^(using|friend|static_assert|typedef)\b"
    r"|^(static\s+)?constexpr\s[^(=]*[={]"
    r"|^(struct|class|enum|union)\b([^(;]*\{|\s*\w+\s*;)"
    r"|=\s*delete\s*;")


def strip_code(line):
    """The line without strings, character literals and its trailing comment, and that comment."""
    code, comment, i = [], "", 0
    while i < len(line):
        c = line[i]
        if line.startswith("//", i):
            comment = line[i + 2:].strip()
            break
        if c in "\"'":
            end = i + 1
            while end < len(line) and line[end] != c:
                end += 2 if line[end] == "\\" else 1
            code.append(c + c)
            i = end + 1
            continue
        code.append(c)
        i += 1
    return "".join(code), comment


def find_class(root, name):
    opening = re.compile(r"^\s*(class|struct)\s+" + re.escape(name) + r"\b[^;]*$")
    for header in sorted(root.rglob("*.h")):
        lines = header.read_text(encoding="utf-8").splitlines()
        for n, line in enumerate(lines):
            if opening.match(line):
                return lines, n
    sys.exit(f"no class {name} under {root}")


def member_name(statement):
    head = re.split(r"\s=\s|\{", statement)[0]
    call = re.search(r"(operator\s*\S+?|~?\w+)\s*\(", head)
    if call:
        return call.group(1)
    return re.findall(r"\w+", re.split(r"[\[;]", head)[0])[-1]


def untagged_members(lines, start, default_public):
    """Names of the public members between the class's opening line and its end."""
    public = default_public
    depth, local_tag, heading_tag, in_comment_block = 0, False, False, False
    statement, statement_tagged, found = "", False, []
    for line in lines[start:]:
        code, comment = strip_code(line)
        text = code.strip()
        if depth == 1 and not statement:
            if not text and not comment:
                local_tag, in_comment_block = False, False
                continue
            if not text:
                if HEADING.match(comment):
                    heading_tag = bool(TAG.match(comment.strip("- ")))
                    local_tag, in_comment_block = False, False
                elif not in_comment_block:
                    local_tag, in_comment_block = bool(TAG.match(comment)), True
                continue
            in_comment_block = False
            if ACCESS.match(text):
                public = text.startswith("public")
                local_tag = heading_tag = False
                continue
            if text.startswith("}"):
                return found
            statement_tagged = bool(TAG.match(comment))
        depth_before = depth
        depth += code.count("{") - code.count("}")
        if depth_before == 0:
            continue   # the class's opening line
        if depth <= 0:
            return found
        statement += " " + text
        if depth == 1 and (text.endswith(";") or text.endswith("}")):
            member = statement.strip()
            if public and not NOT_A_MEMBER.search(member) and not (local_tag or heading_tag or statement_tagged):
                found.append(member_name(member))
            statement = ""
    return found


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    root = pathlib.Path(argv[1])
    faults = []
    for name in argv[2:]:
        lines, start = find_class(root, name)
        default_public = lines[start].lstrip().startswith("struct")
        faults += [f"{name}::{member}" for member in untagged_members(lines, start, default_public)]
    if faults:
        print("untagged: " + ", ".join(faults))
        return 1
    print(f"untagged public members in {', '.join(argv[2:])}: none")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
