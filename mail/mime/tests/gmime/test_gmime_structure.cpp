// GMime as the oracle for structure: over generated messages in
// real-world shapes, the tree of content types, each leaf's decoded bytes
// and each leaf's file name equal GMime's.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mimeunty.h"
#include "nsMimeCodecModule.h"
#include "../support/MimeParse.h"

namespace {

// One part of a message tree flattened to a list. Both walks append a node before its children, so
// once the two Describe texts match, index i stands for the same part in both vectors, and the
// test pairs bytes and names that way. Containers keep name and bytes empty.
struct Node {
  std::string number;  // ours; GMime's nodes get the same numbering by position
  std::string type;
  std::string name;
  // Filled during the walk for GMime; for our tree it stays empty until OurTree parses the message
  // again for that leaf.
  std::string bytes;
  bool leaf = false;
  bool displayCopy = false;  // the display's second object for a related root
};

std::string Lower(std::string s) {
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // bytes above 0x7f have where char is signed.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// GMime keeps CR LF in decoded text; the display reads lines with LF.
std::string NoCR(const std::string& s, bool binaryEncoding) {
  // In base64 and uuencoded parts a CR LF pair is data, not a line end, so those bytes pass
  // through unchanged.
  if (binaryEncoding) return s;
  std::string r;
  // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc", and a CR as the
  // very last byte stays.
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
  return r;
}

// Appends obj and then its children, depth first. The number is the dotted path by position, so
// the children of "1.2" are "1.2.1", "1.2.2" and so on. The multipart/alternative and
// multipart/related branches bend GMime's tree to the one our display builds; change them only
// together with what the display does.
void GMimeWalk(GMimeObject* obj, const std::string& number, std::vector<Node>& out) {
  Node n;
  n.number = number;
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  // The returned string is newly allocated, so it is copied by Lower and then freed; g_free
  // accepts null when there was no content type.
  char* mt = ct ? g_mime_content_type_get_mime_type(ct) : nullptr;
  n.type = mt ? Lower(mt) : "text/plain";
  g_free(mt);
  if (GMIME_IS_MULTIPART(obj)) {
    out.push_back(n);
    GMimeMultipart* mp = GMIME_MULTIPART(obj);
    int count = g_mime_multipart_get_count(mp);
    // Searches backwards and stops at the first showable type. With text/plain, text/html and
    // application/x-unshowable, i = 2 is refused and i = 1 is taken as ".1"; the plain part is
    // never reached. If nothing matches, the alternative is listed without children.
    if (n.type == "multipart/alternative") {
      // The display keeps only the last part it can show, as its one child.
      for (int i = count - 1; i >= 0; --i) {
        GMimeContentType* kt = g_mime_object_get_content_type(g_mime_multipart_get_part(mp, i));
        char* kmt = kt ? g_mime_content_type_get_mime_type(kt) : nullptr;
        std::string k = kmt ? Lower(kmt) : "text/plain";
        g_free(kmt);
        // Ten is the length of "multipart/", so this is a prefix test that accepts any multipart
        // subtype, such as a related part inside the alternative.
        if (k == "text/plain" || k == "text/html" || k.compare(0, 10, "multipart/") == 0) {
          GMimeWalk(g_mime_multipart_get_part(mp, i), number + ".1", out);
          break;
        }
      }
      return;
    }
    for (int i = 0; i < count; ++i)
      GMimeWalk(g_mime_multipart_get_part(mp, i), number + "." + std::to_string(i + 1), out);
    // With an HTML root and one image, count is 2: the children are ".1" and ".2", and the root is
    // walked again as ".3".
    if (n.type == "multipart/related" && count > 0) {
      // The display parses the root (here the first part) a second time,
      // as its last child.
      size_t first = out.size();
      GMimeWalk(g_mime_multipart_get_part(mp, 0), number + "." + std::to_string(count + 1), out);
      // The whole second subtree is marked, not just its top node, because the root may itself be
      // a container with leaves below it.
      for (size_t i = first; i < out.size(); ++i) out[i].displayCopy = true;
    }
  } else if (GMIME_IS_MESSAGE_PART(obj)) {
    out.push_back(n);
    GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
    // An embedded message has one child, always numbered ".1"; when GMime finds no body in it, the
    // message node stands alone.
    if (m && g_mime_message_get_mime_part(m)) GMimeWalk(g_mime_message_get_mime_part(m), number + ".1", out);
  } else if (GMIME_IS_PART(obj)) {
    GMimePart* part = GMIME_PART(obj);
    n.leaf = true;
    const char* fn = g_mime_part_get_filename(part);
    // GMime looks at the disposition's filename first and falls back to the content type's name.
    // No name becomes an empty string, the same as in OurWalk, so the two compare equal.
    n.name = fn ? fn : "";
    GMimeContentEncoding enc = g_mime_part_get_content_encoding(part);
    GMimeDataWrapper* w = g_mime_part_get_content(part);
    if (w) {
      GMimeStream* s = g_mime_stream_mem_new();
      // Writing the wrapper to a stream undoes the transfer encoding, so the memory stream
      // receives decoded bytes.
      g_mime_data_wrapper_write_to_stream(w, s);
      GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(s));
      // The byte array belongs to the stream, so its contents must be copied before the unref
      // below.
      n.bytes.assign(reinterpret_cast<const char*>(arr->data), arr->len);
      g_object_unref(s);
    }
    n.bytes = NoCR(n.bytes, enc == GMIME_CONTENT_ENCODING_BASE64 || enc == GMIME_CONTENT_ENCODING_UUENCODE);
    out.push_back(n);
  }
}

// Parses msg with GMime and lists the tree from the top body part, numbered "1". The outer message
// is not a node. Nodes hold their own string copies, so the result outlives the GMime objects
// released here.
std::vector<Node> GMimeTree(const std::string& msg) {
  // The static initializer runs g_mime_init once, on the first call; the comma expression only
  // gives it a value to store.
  static bool once = (g_mime_init(), true);
  (void)once;
  std::vector<Node> out;
  GMimeStream* s = g_mime_stream_mem_new_with_buffer(msg.data(), msg.size());
  GMimeParser* p = g_mime_parser_new_with_stream(s);
  GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
  if (m && g_mime_message_get_mime_part(m)) GMimeWalk(g_mime_message_get_mime_part(m), "1", out);
  if (m) g_object_unref(m);
  g_object_unref(p);
  g_object_unref(s);
  return out;
}

// Lists our object tree in the same parent-first order as GMimeWalk, but with an explicit stack
// instead of recursion. The types, numbers and names come from the objects; the bytes are left to
// OurTree.
void OurWalk(MimeObject* obj, std::vector<Node>& out) {
  std::vector<MimeObject*> stack{obj};
  while (!stack.empty()) {
    MimeObject* o = stack.back();
    stack.pop_back();
    Node n;
    // The address is read before the swap below, so a single piece that replaces its untyped
    // container is still listed under the container's number.
    char* num = mime_part_address(o);
    // An untyped body is one text part to GMime; ours holds its pieces
    // in a container, which with a single piece is that piece.
    if (mime_typep(o, &mimeUntypedTextClass.container.object) && reinterpret_cast<MimeContainer*>(o)->nchildren == 1)
      o = reinterpret_cast<MimeContainer*>(o)->children[0];
    n.number = num ? num : "?";
    free(num);
    n.type = o->content_type ? Lower(o->content_type) : "text/plain";
    // Tested after the swap, so a lone piece counts as a leaf, while an untyped body with several
    // pieces stays a container.
    bool container = mime_typep(o, &mimeContainerClass.object);
    if (!container) {
      n.leaf = true;
      char* name = o->headers ? MimeHeaders_get_name(o->headers, nullptr) : nullptr;
      n.name = name ? name : "";
      free(name);
    }
    out.push_back(n);
    if (container) {
      auto* c = reinterpret_cast<MimeContainer*>(o);
      // Pushed last to first, so the first child is popped next and the list comes out left to
      // right, as GMime's does.
      for (int32_t i = c->nchildren - 1; i >= 0; --i) stack.push_back(c->children[i]);
    }
  }
}

// One parse gives the tree, then each leaf costs another full parse that asks for that part alone.
// The leaf bytes therefore also check that the numbers found in the first parse lead back to the
// right parts.
std::vector<Node> OurTree(const std::string& msg) {
  std::vector<Node> out;
  ParseSetup setup;
  setup.describe = false;
  ParseAndVisit(msg, setup, [&](MimeObject* root, MimeDisplayOptions*) {
    auto* c = reinterpret_cast<MimeContainer*>(root);
    // The root object is the message itself; its first child is the top body part, where GMimeTree
    // starts too. A root without children gives an empty list.
    if (c->nchildren) OurWalk(c->children[0], out);
  });
  for (Node& n : out) {
    if (!n.leaf) continue;
    ParseSetup s;
    // Raw output without HTML gives the part's decoded bytes, which is what GMime's side holds.
    s.format = nsMimeOutput_nsMimeMessageRaw;
    s.writeHtml = false;
    // The pointer is into n.number, which does not change while s is in use.
    s.partToLoad = n.number.c_str();
    s.describe = false;
    n.bytes = ParseMessage(msg, s).output;
  }
  return out;
}

std::string Describe(const std::vector<Node>& t) {
  std::string s;
  // A leaf prints as "1.2.1 image/gif [a.gif]" and a container as "1.2 multipart/mixed". The
  // brackets appear even for an empty name, so a leaf and a container never look alike.
  for (const Node& n : t) s += n.number + " " + n.type + (n.leaf ? " [" + n.name + "]" : "") + "\n";
  return s;
}

// The body of an embedded message always ends with a line end: where the
// boundary took the last one, the display adds it back.
bool UnderMessage(const std::vector<Node>& t, const Node& leaf) {
  for (const Node& n : t)
    if (n.type == "message/rfc822" && leaf.number == n.number + ".1") return true;
  return false;
}

// Expects text with bare LF line ends; an existing CR LF would turn into CR CR LF.
std::string CRLF(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

// The name is a borrowed pointer, shared by the LF and CR LF variants, so it has to be a string
// literal or live as long.
struct Shape {
  const char* name;
  std::string msg;
};

// Twelve shapes written with LF, each added again with CR LF, so 24 in all. A new shape needs only
// one push_back before the copy at the end.
std::vector<Shape> Corpus() {
  std::vector<Shape> c;
  c.push_back({"plain, no MIME-Version", "From: a@b\nSubject: s\n\nline one\nline two\n"});
  c.push_back({"nested mixed with preamble and epilogue",
               "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"outer\"\n\n"
               "This is a preamble.\n--outer\nContent-Type: text/plain; charset=us-ascii\n\nbody text\n"
               "--outer\nContent-Type: multipart/mixed; boundary=inner\n\n--inner\nContent-Type: image/gif; "
               "name=\"a.gif\"\nContent-Transfer-Encoding: base64\n\nR0lGODlhAQABAAAAACw=\n--inner\n"
               "Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"doc.pdf\"\n"
               "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--inner--\nepilogue inner\n--outer--\nepilogue\n"});
  // In the quoted-printable part the soft break joins two lines into "soft break", =E9 becomes one
  // byte and =3D an equals sign.
  c.push_back({"every transfer encoding",
               "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
               "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: 7bit\n\nseven bit\n"
               "--b\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: 8bit\n\n\xe9t\xe9\n"
               "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
               "soft =\nbreak and =E9 and =3D\nsecond line\n"
               "--b\nContent-Type: application/octet-stream; name=x.bin\nContent-Transfer-Encoding: base64\n\n"
               "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n"
               "--b\nContent-Type: application/octet-stream; name=u.bin\nContent-Transfer-Encoding: x-uuencode\n\n"
               "begin 644 u.bin\n#86)C\n`\nend\n"
               "--b--\n"});
  // Inside a digest a part without a content type defaults to message/rfc822, so the first part
  // must get the same type as the second, which says so.
  c.push_back({"digest",
               "MIME-Version: 1.0\nContent-Type: multipart/digest; boundary=d\n\n"
               "--d\n\nSubject: one\n\nfirst message\n"
               "--d\nContent-Type: message/rfc822\n\nSubject: two\nContent-Type: text/plain\n\nsecond\n"
               "--d--\n"});
  c.push_back({"appledouble",
               "MIME-Version: 1.0\nContent-Type: multipart/appledouble; boundary=ad\n\n"
               "--ad\nContent-Type: application/applefile; name=\"f.txt\"\nContent-Transfer-Encoding: base64\n\n"
               "AAUWBwACAAA=\n--ad\nContent-Type: text/plain; name=\"f.txt\"\n\ndata fork\n--ad--\n"});
  c.push_back({"messages two deep",
               "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m1\n\n"
               "--m1\nContent-Type: text/plain\n\ncover\n"
               "--m1\nContent-Type: message/rfc822\n\nSubject: level1\nMIME-Version: 1.0\n"
               "Content-Type: multipart/mixed; boundary=m2\n\n--m2\nContent-Type: message/rfc822\n\n"
               "Subject: level2\n\ninnermost body\n--m2\nContent-Type: text/plain\n\nlevel1 text\n--m2--\n"
               "--m1--\n"});
  // Three ways to spell a name: a percent-encoded UTF-8 value, a value in two pieces that join to
  // "longname.bin", and an encoded word in the content type's name.
  c.push_back({"RFC 2231 and RFC 2047 names",
               "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=n\n\n"
               "--n\nContent-Type: application/octet-stream\nContent-Disposition: attachment;\n"
               " filename*=UTF-8''%C3%A9t%C3%A9%20r%C3%A9sum%C3%A9.txt\n\nx\n"
               "--n\nContent-Type: application/octet-stream\nContent-Disposition: attachment;\n"
               " filename*0=\"long\"; filename*1=\"name.bin\"\n\ny\n"
               "--n\nContent-Type: application/octet-stream; name=\"=?ISO-8859-1?Q?caf=E9.doc?=\"\n\nz\n"
               "--n--\n"});
  // "--boundary is not this" and "--bound-x" begin with the delimiter's own text, so a plain
  // prefix match would split the part there. The second part has no closing delimiter and ends
  // with the input.
  c.push_back({"boundary-like lines and a missing terminator",
               "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"bound\"\n\n"
               "--bound\nContent-Type: text/plain\n\n--boundary is not this\n-- bound\n--bound-x\nend\n"
               "--bound\nContent-Type: text/plain\n\nlast part runs to the end\n"});
  c.push_back({"alternative, the last part shown",
               "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=a\n\n"
               "--a\nContent-Type: text/plain; charset=us-ascii\n\nplain words\n"
               "--a\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
               "<p>html =3D words</p>\n--a\nContent-Type: application/x-unshowable\n\nzz\n--a--\n"});
  c.push_back({"related root and its image",
               "MIME-Version: 1.0\nContent-Type: multipart/related; boundary=r\n\n"
               "--r\nContent-Type: text/html\n\n<img src=\"cid:i1\">\n"
               "--r\nContent-Type: image/gif; name=\"i.gif\"\nContent-ID: <i1>\nContent-Transfer-Encoding: base64\n\n"
               "R0lGODlhAQABAAAAACw=\n--r--\n"});
  c.push_back({"related inside alternative inside mixed",
               "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n"
               "--m\nContent-Type: multipart/alternative; boundary=a\n\n"
               "--a\nContent-Type: text/plain\n\nplain\n"
               "--a\nContent-Type: multipart/related; boundary=r\n\n"
               "--r\nContent-Type: text/html\n\n<b>rich</b><img src=\"cid:x\">\n"
               "--r\nContent-Type: image/png\nContent-ID: <x>\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
               "--r--\n--a--\n"
               "--m\nContent-Type: application/pdf; name=\"d.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERi0=\n"
               "--m--\n"});
  c.push_back({"part without headers", "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=h\n\n--h\n\nbare\n--h--\n"});
  // The loop below reads c and appends to this copy; appending to c itself would invalidate the
  // iteration.
  std::vector<Shape> all = c;
  for (const Shape& s : c) all.push_back({(std::string(s.name) + ", CRLF").c_str() ? s.name : s.name, CRLF(s.msg)});
  return all;
}

TEST(GMimeStructure, TreesBytesAndNamesAgree) {
  // The codec module has to be registered before the first parse; without it nothing below would
  // be meaningful, so the test stops.
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  for (const Shape& s : Corpus()) {
    SCOPED_TRACE(s.name);
    std::vector<Node> theirs = GMimeTree(s.msg);
    std::vector<Node> ours = OurTree(s.msg);
    EXPECT_EQ(Describe(theirs), Describe(ours));
    // With different trees, index i no longer pairs the same parts. The mismatch is already
    // reported, so go on with the next shape.
    if (Describe(theirs) != Describe(ours)) continue;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (!ours[i].leaf || theirs[i].displayCopy) continue;  // a display copy has no raw part of its own
      std::string want = theirs[i].bytes;
      // GMime gives "innermost body" for leaf 1.2.1.1.1, since the line end before a delimiter
      // belongs to the delimiter; the expected text gains the "\n" our display writes.
      if (UnderMessage(ours, ours[i]) && (want.empty() || want.back() != '\n')) want += '\n';
      EXPECT_EQ(want, ours[i].bytes) << ours[i].number;
      EXPECT_EQ(theirs[i].name, ours[i].name) << ours[i].number;
    }
  }
}

}  // namespace
