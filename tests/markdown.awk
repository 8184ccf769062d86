# SPDX-License-Identifier: MIT
#
# The Markdown documents' part of tests/read-document, which runs it and
# says what its records are. A statement is a paragraph or a list item
# outside the code blocks. A shown-by comment, "<!-- shown by: NAME, NAME -->",
# stands on lines of its own in the statement it names what shows, or
# directly after it. A code block indented as its fence is (in a list item)
# is taken back by that indentation.
function trimmed(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
# The comment that has ended: a shown-by comment is beside the open
# statement, if any.
function beside(    inner) {
  inner = substr(comment, 5, index(comment, "-->") - 5)
  inner = trimmed(inner)
  if (substr(inner, 1, 9) == "shown by:") {
    print "shown-by", open, comment_line, trimmed(substr(inner, 10))
  }
  comment = ""
}
BEGIN { OFS = "\t" }
{
  line = $0
  indent = match(line, /[^ ]/) ? RSTART - 1 : length(line)
  fence = substr(line, indent + 1, 3) == "```"
  if (fence) {
    line = substr(line, indent + 1)
  } else if (code) {
    line = substr(line, 1 + (indent < fence_indent ? indent : fence_indent))
  }
  text = trimmed(line)
  if (code) {
    if (fence) {
      code = 0
    } else {
      print "code", block, before, NR, section, line
    }
  } else if (comment != "" || substr(text, 1, 4) == "<!--") {
    if (comment == "") {
      comment_line = NR
    }
    comment = comment text " "
    if (index(comment, "-->")) {
      beside()
    }
  } else if (fence || text == "") {
    if (fence) {
      code = 1
      block++
      fence_indent = indent
    }
    open = 0
  } else if (substr(line, 1, 1) == "#") {
    open = before = 0
    section = line
    sub(/^#+[ \t]*/, "", section)
  } else if (open == 0 || substr(text, 1, 2) == "- ") {
    count++
    first[count] = text
    said[count] = text
    begun[count] = NR
    open = before = count
  } else {
    said[open] = said[open] " " text
  }
}
END {
  if (comment != "") {
    print "unended", comment_line
  }
  for (s = 1; s <= count; s++) {
    print "statement", s, begun[s], first[s], said[s]
  }
}
