/*
 * Translates richtext and enriched text into HTML, a line at a time. The class functions keep one
 * piece of state per object, whether an HTML comment is open, and pass it to MimeRichtextConvert.
 * That runs the same conversion twice, first to measure and then to write into the object's output
 * buffer, and sends the result on. Text between tags is escaped, known tags are replaced from the
 * table, and unknown ones vanish. The end of the part closes a comment left open.
 */
#include "mimerich.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "mimeopts.h"

// The parent's function table; the overrides below call through it to run the inherited step.
#define SUPER (&mimeInlineTextClass.leaf.object)

namespace {
// The dialect a tag belongs to; Convert skips the entries of the other one.
enum Variant { kBoth, kRichtext, kEnriched };
struct RichTag {
  const char* name;  // compared without case, exactly `compared` bytes
  int compared;
  Variant variant;
  // Null means the tag opens and closes an HTML comment. An empty string means the tag is
  // recognized and dropped.
  const char* open;
  const char* close;
};
// Tried in order; the first match decides ("<BOLDER>" is BOLD).
const RichTag kTags[] = {
    {"BIGGER>", 7, kBoth, "<FONT SIZE=\"+1\">", "</FONT>"},
    {"BLINK>", 5, kBoth, "<BLINK>", "</BLINK>"},
    {"BOLD>", 4, kBoth, "<B>", "</B>"},  // four, so that "<BOLDER>" is BOLD
    {"CENTER>", 7, kBoth, "<CENTER>", "</CENTER>"},
    {"COMMENT>", 8, kRichtext, nullptr, nullptr},  // a comment
    {"EXCERPT>", 8, kBoth, "<BLOCKQUOTE>", "</BLOCKQUOTE>"},
    {"FIXED>", 6, kBoth, "<TT>", "</TT>"},
    {"FLUSHBOTH>", 10, kEnriched, "<P ALIGN=LEFT>", "</P>"},
    {"FLUSHLEFT>", 10, kBoth, "<P ALIGN=LEFT>", "</P>"},
    {"FLUSHRIGHT>", 11, kBoth, "<P ALIGN=RIGHT>", "</P>"},
    {"FOOTING>", 8, kRichtext, "<H6>", "</H6>"},
    {"HEADING>", 8, kRichtext, "<H6>", "</H6>"},
    {"INDENT>", 7, kBoth, "<UL>", "</UL>"},
    {"INDENTRIGHT>", 12, kBoth, "", ""},
    {"ITALIC>", 7, kBoth, "<I>", "</I>"},
    {"LT>", 3, kRichtext, "&lt;", ""},
    {"NL>", 3, kRichtext, "<BR>", ""},
    {"NOFILL>", 7, kEnriched, "<NOBR>", "</NOBR>"},
    {"OUTDENT>", 8, kRichtext, "", ""},
    {"OUTDENTRIGHT>", 13, kRichtext, "", ""},
    {"PARAGRAPH>", 10, kRichtext, "<P>", ""},
    {"PARAM>", 6, kEnriched, nullptr, nullptr},  // a comment
    {"SAMEPAGE>", 9, kRichtext, "", ""},
    {"SIGNATURE>", 10, kRichtext, "<I><FONT SIZE=\"-1\">", "</FONT></I>"},
    {"SMALLER>", 8, kBoth, "<FONT SIZE=\"-1\">", "</FONT>"},
    {"SUBSCRIPT>", 10, kRichtext, "<SUB>", "</SUB>"},
    {"SUPERSCRIPT>", 12, kRichtext, "<SUP>", "</SUP>"},
    {"UNDERLINE>", 10, kBoth, "<U>", "</U>"},
    {"VERBATIM>", 9, kEnriched, "<PRE>", "</PRE>"},
};

// The cast matters: isspace is undefined for negative values, which bytes above 127 have where
// char is signed.
bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Writes into out, or only counts when out is null.
struct Output {
  char* out;
  size_t length = 0;
  void Put(const char* s, size_t n) {
    if (out) memcpy(out + length, s, n);
    length += n;
  }
  void Put(const char* s) { Put(s, strlen(s)); }
};

// Everything written depends only on the line, the dialect and *in_comment, which is what lets a
// measuring pass predict the writing pass.
void Convert(const char* line, const char* end, bool enriched_p, bool* in_comment, Output& o) {
  if (enriched_p) {
    // In enriched text a line with nothing but white space, its line end included, becomes a line
    // break. An empty range counts as such a line.
    const char* p = line;
    while (p < end && IsSpace(*p)) ++p;
    if (p == end) {
      o.Put("<BR>");
      return;
    }
  }
  for (const char* p = line; p < end;) {
    const char* run = p;
    while (p < end && *p != '<' && *p != '>' && *p != '&') ++p;
    o.Put(run, p - run);
    if (p >= end) break;
    if (*p == '&') {
      o.Put("&amp;");
      ++p;
      continue;
    }
    if (*p == '>') {
      // Escaping also applies within an open comment, so "-->" in the text comes out as "--&gt;"
      // and does not end it.
      o.Put("&gt;");
      ++p;
      continue;
    }
    // Enriched text writes a literal "<" as "<<". This has to be tested before the tag scan, which
    // would take the second "<" as the end of an empty tag.
    if (enriched_p && p + 1 < end && p[1] == '<') {
      o.Put("&lt;");
      p += 2;
      continue;
    }
    // A tag: to the next white space, "<", ">" or "&", which it consumes.
    const char* tag = ++p;
    while (p < end && !IsSpace(*p) && *p != '<' && *p != '>' && *p != '&') ++p;
    if (p < end) ++p;
    bool closing = tag < p && *tag == '/';
    const char* name = closing ? tag + 1 : tag;
    // Includes the character that ended the tag: "<ITALIC>" gives "ITALIC>", 7 bytes, matching the
    // 7 compared in its entry. "<LTX>" does not match "LT>", as the third byte differs.
    size_t nameLength = static_cast<size_t>(p - name);
    for (const RichTag& t : kTags) {
      if (t.variant == (enriched_p ? kRichtext : kEnriched)) continue;
      if (nameLength < static_cast<size_t>(t.compared) || strncasecmp(name, t.name, t.compared)) continue;
      // Only the first opening and the first closing write anything, since HTML comments do not
      // nest.
      if (!t.open) {
        if (!closing && !*in_comment) {
          o.Put("<!-- ");
          *in_comment = true;
        } else if (closing && *in_comment) {
          o.Put(" -->");
          *in_comment = false;
        }
      } else {
        o.Put(closing ? t.close : t.open);
      }
      break;
    }
  }
}
}  // namespace

int MimeRichtextConvert(const char* line, int32_t length, MimeObject* obj, char** obufferP, int32_t* obuffer_sizeP,
                        bool enriched_p, bool* in_comment) {
  // Checked before line + length is formed.
  if (length < 0 || length >= 858993458) return MIME_ERROR;
  // Measured first: a long line of plain text costs its own size, not five times it.
  bool comment = *in_comment;
  // The measuring pass works on a copy of the flag. Had it changed *in_comment, the writing pass
  // would find the comment already open, leave out "<!-- " and no longer match the count.
  Output count{nullptr};
  Convert(line, line + length, enriched_p, &comment, count);
  if (count.length + 1 > static_cast<size_t>(INT32_MAX)) return MIME_OUT_OF_MEMORY;
  // Equality also grows the buffer, to leave room for the final null: "a&b" becomes "a&amp;b", 7
  // bytes, and needs 8.
  if (*obuffer_sizeP <= static_cast<int32_t>(count.length)) {
    int status = mime_GrowBuffer(static_cast<uint32_t>(count.length) + 1, 1, 1024, obufferP, obuffer_sizeP);
    if (status < 0) return status;
  }
  Output write{*obufferP};
  Convert(line, line + length, enriched_p, in_comment, write);
  (*obufferP)[write.length] = 0;
  return MimeObject_write(obj, *obufferP, static_cast<int32_t>(write.length), true);
}

static MimeInlineTextRichtext* Rich(MimeObject* obj) { return reinterpret_cast<MimeInlineTextRichtext*>(obj); }

static int MimeInlineTextRichtext_parse_begin(MimeObject* obj) {
  int status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  Rich(obj)->in_comment = false;
  return MimeObject_write(obj, "", 0, true);  // starts output, takes the separator
}

static int MimeInlineTextRichtext_parse_line(const char* line, int32_t length, MimeObject* obj) {
  // Read from the object's own class record, so a subclass gets the other dialect by setting the
  // flag and can share this function.
  bool enriched = reinterpret_cast<MimeInlineTextRichtextClass*>(obj->clazz)->enriched_p;
  return MimeRichtextConvert(line, length, obj, &obj->obuffer, &obj->obuffer_size, enriched, &Rich(obj)->in_comment);
}

static int MimeInlineTextRichtext_parse_eof(MimeObject* obj, bool abort_p) {
  // Makes a repeated call harmless, so the closing below is not reached again.
  if (obj->closed_p) return 0;
  // Runs before the comment check, so that anything it still outputs lands ahead of the closing
  // mark.
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  if (Rich(obj)->in_comment) {
    // A comment the sender never closed must not swallow the rest of the page.
    Rich(obj)->in_comment = false;
    status = MimeObject_write(obj, " -->", 4, true);
    if (status < 0) return status;
  }
  return 0;
}

static int MimeInlineTextRichtextClassInitialize(MimeObjectClass* oclass) {
  oclass->parse_begin = MimeInlineTextRichtext_parse_begin;
  oclass->parse_line = MimeInlineTextRichtext_parse_line;
  oclass->parse_eof = MimeInlineTextRichtext_parse_eof;
  // The default dialect is richtext; an enriched subclass has to set the flag after this.
  reinterpret_cast<MimeInlineTextRichtextClass*>(oclass)->enriched_p = false;
  return 0;
}

// Only the name, the instance size, the parent and the initializer are given; the other members
// start as zero until the class is initialized.
MimeInlineTextRichtextClass mimeInlineTextRichtextClass = {{{{"MimeInlineTextRichtext",
                                                              sizeof(MimeInlineTextRichtext),
                                                              &mimeInlineTextClass.leaf.object,
                                                              MimeInlineTextRichtextClassInitialize}}}};
