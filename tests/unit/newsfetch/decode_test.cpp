// Readable news: articles as sent, and the block written for a board of each character set.
#include "newsfetch/decode.h"

#include <gtest/gtest.h>

#include "newsfetch/transcript.h"

namespace {

// Runs one article through the writer with a converter for the given board and returns the block
// without its status line. Lines go in whole, so the second argument of piece is true throughout;
// pieces of other sizes are covered by the transcript tests.
std::string readableBlock(const std::vector<std::string>& lines, BoardCharset board) {
    // Declared before the writer, which is handed its address, so that the converter is destroyed
    // after it.
    CharsetConverter converter(board);
    std::string out;
    ArticleBlockWriter writer(out, "220 1 <a@x>", &converter);
    for (const std::string& line : lines) writer.piece(line, true);
    // Has to come before out is read: the writer cannot know that the article is over, and the
    // closing dot line due, until it is told.
    writer.end();
    return out.substr(out.find('\n') + 1);
}

// Runs the same articles for both boards. Header and body text is converted to the board's bytes,
// for instance e acute to 82 hex in CP437 and E9 hex in Latin-1, while the charset and transfer
// encoding headers pass through unchanged, although they no longer describe the text below them.
TEST(ReadableNews, HeadersAndTextInTheBoardsCharacterSet) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string cp437, latin1;
    };
    // In the soft break case the '=' that ends "M=FCnchen=" vanishes with its line end, giving
    // "nchenweiter", while =3D yields a real '='. In the next case =0A makes three lines, and the
    // middle one, a lone dot, is doubled so it cannot pass for the end of the block. In the
    // multipart case preamble, epilogue and part headers disappear, and a part that is not plain
    // text leaves one line naming its type. Literals are split before an 'e' because a hex escape
    // would swallow it as another digit.
    const std::vector<Case> cases = {
        {"encoded words, Q and B, the blank between two of them dropped",
         {"Subject: =?ISO-8859-1?Q?Caf=E9_au?= =?UTF-8?B?w6k=?= lait", "From: =?utf-8?q?J=C3=BCrgen?= <j@x>", "",
          "x"},
         "Subject: Caf\x82 au\x82 lait\nFrom: J\x81rgen <j@x>\n\nx\n.\n",
         "Subject: Caf\xe9 au\xe9 lait\nFrom: J\xfcrgen <j@x>\n\nx\n.\n"},
        {"not an encoded word, and raw UTF-8 in a header",
         {"Subject: a =? b =?x?y?z?= Gr\xc3\xbc\xc3\x9f" "e", "", "x"},
         "Subject: a =? b =?x?y?z?= Gr\x81\xe1" "e\n\nx\n.\n",
         "Subject: a =? b =?x?y?z?= Gr\xfc\xdf" "e\n\nx\n.\n"},
        {"quoted-printable, a soft line break joins two lines",
         {"Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: quoted-printable", "",
          "Gr=FC=DFe aus M=FCnchen=", "weiter =3D gleich"},
         "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
         "Gr\x81\xe1" "e aus M\x81nchenweiter = gleich\n.\n",
         "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
         "Gr\xfc\xdf" "e aus M\xfcnchenweiter = gleich\n.\n"},
        {"a line end decoded from quoted-printable ends the line; a lone dot stays doubled",
         {"Content-Transfer-Encoding: quoted-printable", "", "one=0A.=0Atwo"},
         "Content-Transfer-Encoding: quoted-printable\n\none\n..\ntwo\n.\n",
         "Content-Transfer-Encoding: quoted-printable\n\none\n..\ntwo\n.\n"},
        {"base64 text: the euro sign transliterated, what no set shows a '?'",
         {"Content-Type: text/plain; charset=\"UTF-8\"", "Content-Transfer-Encoding: BASE64", "",
          "TGluZSBvbmUg4oKsCkxpbmUgdHdvCg==", "R3LDvMOfZSDigJQg5LitCg=="},
         "Content-Type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: BASE64\n\n"
         "Line one EUR\nLine two\nGr\x81\xe1" "e -- ?\n.\n",
         "Content-Type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: BASE64\n\n"
         "Line one EUR\nLine two\nGr\xfc\xdf" "e -- ?\n.\n"},
        {"multipart: the text part taken, nested, the others named",
         {"Content-Type: multipart/mixed; boundary=\"outer\"", "", "preamble", "--outer",
          "Content-Type: multipart/alternative;", " boundary=inner", "", "--inner",
          "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
          "caf=C3=A9", "--inner", "Content-Type: text/html", "", "<p>caf&eacute;</p>", "--inner--", "--outer",
          "Content-Type: image/png", "Content-Transfer-Encoding: base64", "", "iVBORw0KGgo=", "--outer--",
          "epilogue"},
         "Content-Type: multipart/mixed; boundary=\"outer\"\n\ncaf\x82\n[A part of type text/html is left out.]\n"
         "[A part of type image/png is left out.]\n.\n",
         "Content-Type: multipart/mixed; boundary=\"outer\"\n\ncaf\xe9\n[A part of type text/html is left out.]\n"
         "[A part of type image/png is left out.]\n.\n"},
    };
    // Both boards are checked from the same input, so a difference between the two results comes
    // from the board's character set alone.
    for (const Case& c : cases) {
        EXPECT_EQ(readableBlock(c.lines, BoardCharset::cp437), c.cp437) << c.what;
        EXPECT_EQ(readableBlock(c.lines, BoardCharset::latin1), c.latin1) << c.what;
    }
}

TEST(ReadableNews, CharsetNames) {
    EXPECT_EQ(parseBoardCharset("CP437"), BoardCharset::cp437);
    EXPECT_EQ(parseBoardCharset("latin-1"), BoardCharset::latin1);
    EXPECT_EQ(parseBoardCharset("ISO-8859-1"), BoardCharset::latin1);
    // UTF-8 is understood as the character set of an article, but it is no choice for a board.
    EXPECT_EQ(parseBoardCharset("utf-8"), std::nullopt);
}

}  // namespace
