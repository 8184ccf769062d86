# SPDX-License-Identifier: MIT
#
# The manual page's part of tests/read-document, which runs it and says what
# its records are: the page's roff read as man(7) typesets it, into the
# records of the Markdown documents, and one of its own, the tag of a .TP
# paragraph. A statement is a paragraph, begun by a request such as .PP,
# .IP, .TP or .SH, with some text, outside SEE ALSO (which names other pages
# and states nothing). A shown-by comment, '.\" shown by: NAME, NAME', is a
# line of the paragraph it names what shows. An example, .EX to .EE, follows
# the last statement before it in its section (it is often a paragraph of its
# own, .IP and .EX). Roff's escapes are undone here, and only here: an
# escape that this reader does not know is an error.

# `s` with roff's escapes undone: those that stand for a character that roff
# would typeset differently, and the changes of font.
function plain(s,    out, at, e, known, kind) {
  out = ""
  while ((at = index(s, "\\")) > 0) {
    out = out substr(s, 1, at - 1)
    s = substr(s, at)
    known = 0
    for (e = 1; e <= escapes && !known; e++) {
      if (substr(s, 1, length(escape[e])) == escape[e]) {
        out = out meaning[e]
        s = substr(s, length(escape[e]) + 1)
        known = 1
      }
    }
    if (!known) {
      kind = substr(s, 2, 1)
      printf "read-document: %s:%d: an escape that it does not know, %s: %s\n",
        FILENAME, FNR, substr(s, 1, kind == "(" ? 4 : kind == "f" ? 3 : 2), $0 > "/dev/stderr"
      unknown = 1
      out = out "\\"
      s = substr(s, 2)
    }
  }
  return out s
}

# The arguments of the request on the line, split into `words` as roff
# splits them (white space between, a double-quoted one whole) and their
# escapes undone; returns their count.
function arguments(words,    rest, n, word, quoted, started, c, i) {
  rest = $0
  sub(/^\.[ \t]*[^ \t]*/, "", rest)
  n = 0
  word = ""
  quoted = started = 0
  for (i = 1; i <= length(rest); i++) {
    c = substr(rest, i, 1)
    if (c == "\"") {
      quoted = !quoted
      started = 1
    } else if ((c == " " || c == "\t") && !quoted) {
      if (started) {
        words[++n] = plain(word)
      }
      word = ""
      started = 0
    } else {
      word = word c
      started = 1
    }
  }
  if (started) {
    words[++n] = plain(word)
  }
  return n
}

# The words 1 to `n` of `words` joined by `between`.
function joined(words, n, between,    text, i) {
  text = words[1]
  for (i = 2; i <= n; i++) {
    text = text between words[i]
  }
  return text
}

# The open paragraph ends: a shown-by comment in it that came before any
# text is beside no statement.
function close_paragraph(    c) {
  for (c = 1; c <= pending; c++) {
    print "shown-by", 0, pending_line[c], pending_names[c]
  }
  pending = open = tag_next = 0
}

# `text`, a line of the page as it is typeset; `tag`, the same as words with
# tabs between, where the paragraph is a .TP and the line its first.
function add_text(text, tag,    c) {
  if (heading_next) {
    heading(text)
    return
  }
  if (see_also) {
    return
  }
  if (open == 0) {
    count++
    first[count] = said[count] = text
    begun[count] = FNR
    open = count
    for (c = 1; c <= pending; c++) {
      print "shown-by", open, pending_line[c], pending_names[c]
    }
    pending = 0
  } else {
    said[open] = said[open] " " text
  }
  before = open
  if (tag_next) {
    print "tag", open, FNR, section, tag
    tag_next = 0
  }
}

# An escape that this reader knows, and what it stands for.
function knows(name, means) {
  escape[++escapes] = name
  meaning[escapes] = means
}

# Whether `word` is one of `list`, words with spaces between.
function one_of(word, list) {
  return index(" " list " ", " " word " ") > 0
}

function heading(text) {
  section = text
  see_also = section == "SEE ALSO"
  heading_next = 0
}

BEGIN {
  OFS = "\t"
  # The escapes of characters that roff would typeset differently, and of
  # the changes of font.
  knows("\\(aq", "'")
  knows("\\(dq", "\"")
  knows("\\e", "\\")
  knows("\\-", "-")
  knows("\\&", "")
  knows("\\fB", "")
  knows("\\fI", "")
  knows("\\fR", "")
  knows("\\fP", "")
  headings = "TH SH SS"
  paragraphs = "PP LP P IP TP TQ HP RS RE"
  # The fonts' requests: those of one font put a space between their words,
  # those that alternate two fonts none.
  one_font = "B I SB SM"
  two_fonts = "BR BI IB IR RB RI"
}

example {
  if ($0 == ".EE") {
    example = 0
  } else if (substr($0, 1, 3) != ".\\\"") {
    print "code", block, before, FNR, section, plain($0)
  }
  next
}

substr($0, 1, 3) == ".\\\"" {
  names = $0
  sub(/^\.\\"[ \t]*/, "", names)
  if (substr(names, 1, 9) == "shown by:") {
    names = substr(names, 10)
    sub(/^[ \t]+/, "", names)
    sub(/[ \t]+$/, "", names)
    if (open) {
      print "shown-by", open, FNR, names
    } else {
      pending_line[++pending] = FNR
      pending_names[pending] = names
    }
  }
  next
}

substr($0, 1, 1) == "." {
  request = $0
  sub(/^\.[ \t]*/, "", request)
  sub(/[ \t].*/, "", request)
  font = one_of(request, one_font) || one_of(request, two_fonts)
  n = font || one_of(request, headings) ? arguments(words) : 0
  if (request == "EX") {
    example = 1
    block++
  } else if (one_of(request, headings)) {
    close_paragraph()
    before = 0
    if (request == "TH") {
      heading("")
    } else if (n == 0) {
      heading_next = 1
    } else {
      heading(joined(words, n, " "))
    }
  } else if (one_of(request, paragraphs)) {
    close_paragraph()
    tag_next = request == "TP" || request == "TQ"
  } else if (font && n > 0) {
    add_text(joined(words, n, one_of(request, one_font) ? " " : ""),
      joined(words, n, "\t"))
  }
  # A font's request without words sets the font of the next line; the
  # other requests carry no text.
  next
}

$0 != "" {
  text = plain($0)
  add_text(text, text)
}

END {
  close_paragraph()
  for (s = 1; s <= count; s++) {
    print "statement", s, begun[s], first[s], said[s]
  }
  if (unknown) {
    exit 1
  }
}
