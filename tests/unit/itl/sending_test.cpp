// sendRoom against a scripted remote: room requests, the mail check, refusals, bad replies.
#include <gtest/gtest.h>

#include <string>

#include "common/dos/file.h"
#include "netcall/itl/sending.h"
#include "tests/support/itl_remote.h"

namespace {

using namespace itltest;

const std::string ACK = "\x06", NAK = "\x15", EOT = "\x04";
const std::string fileText = "a message\n";

// A session with two rooms, Tech at index 0 and Mail at index 1, and a spool file ready to send.
// The Session base is built first and destroyed last, so the temporary directory exists for as
// long as the file is open.
struct Sending : Session {
    Sending() {
        nc.netRooms.entries[0] = {"Tech", 12, 0, 0};
        nc.netRooms.entries[1] = {"Mail", 1, 0, 0};
        nc.netRooms.netRoomCount = 2;
        testsupport::writeHostFile(dir.file("TMP/SPOOL.OUT"), fileText);
        // Opened only after the line above has created it, since mode "r" needs an existing file.
        file = dos::File::openHost(dir.file("TMP/SPOOL.OUT"), "r", dos::CtrlZ::isData);
    }
    dos::File file;
};

// The bytes sendRoom must send to ask for a named room. For "Tech" the code, the name and the
// converted NUL make 6 bytes; padded() adds the text's own NUL and 121 spaces.
std::string roomRequest(const std::string& name) {
    // The 0x80 that ends the text becomes a NUL and the text's own NUL stays.
    return frame(padded("\x05" + name + '\0'));
}
// The file's line feed travels as CR. There is no EOT in the frame, because a file's EOT is sent
// by itself after the last block.
const std::string dataFrame = frame(padded("a message\r"), 1, false);
// A reply whose checksum bytes are swapped. The right ones for this data are 0xEC 0xE8, which
// differ, so the swapped pair can never pass.
const std::string badReply = frame(requestData(1), 1, true, true);

TEST(SendRoom, NamedRoomAccepted) {
    Sending s;
    const std::string request = roomRequest("Tech");
    ASSERT_EQ(request.substr(3, 128), std::string("\x05Tech\0\0", 7) + repeat(' ', 121));
    // The empty answer to the request only moves the script past it; the reply waits for the "C"
    // that asks for it.
    s.remote->on(request, "").on("C", requestBlock(1)).on(dataFrame, ACK).on(EOT, ACK);
    EXPECT_EQ(sendRoom(s.nc, s.file, 0), 1);
    // An accepted reply is acknowledged with two ACKs before the first data block goes out.
    EXPECT_EQ(s.remote->sent(), request + "C" + ACK + ACK + dataFrame + EOT);
    EXPECT_EQ(s.console().find("\nSending Tech\n"), 0u);
    EXPECT_NE(s.console().find("\nFINISHED SENDING Tech.\n"), std::string::npos);
    EXPECT_EQ(s.log(), "");
}

// Mail is asked for by code 1 instead of a room name. After the file come CHECK MAIL, code 6, and
// then a second reply that confirms the mail. The codes change meaning on the way: 1 accepts the
// request and the check, but the confirmation must be 0.
TEST(SendRoom, MailRoomWithCheckAndConfirmation) {
    Sending s;
    const std::string good = frame(requestData(1)), checkMail = frame(requestData(6));
    s.remote->on(good, "").on("C", requestBlock(1)).on(dataFrame, ACK).on(EOT, ACK);
    // The confirmation is held until the check's reply has had both ACKs and a new "C" has been
    // sent.
    s.remote->on(checkMail, "").on("C", requestBlock(1)).on(ACK + ACK + "C", requestBlock(0));
    EXPECT_EQ(sendRoom(s.nc, s.file, 1), 1);
    EXPECT_EQ(s.remote->sent(), good + "C" + ACK + ACK + dataFrame + EOT + checkMail + "C" + ACK + ACK + "C" +
                                    ACK + ACK);
    const std::string& out = s.console();
    size_t okay = out.find("Check Mail okay!\n");
    size_t received = out.find("Far Board has received our mail.\n");
    size_t finished = out.find("\nFINISHED SENDING Mail.\n");
    ASSERT_NE(okay, std::string::npos);
    ASSERT_NE(received, std::string::npos);
    ASSERT_NE(finished, std::string::npos);
    EXPECT_LT(okay, received);
    EXPECT_LT(received, finished);
}

// A refusal is a valid answer, so sendRoom logs it and still returns 1; 0 is kept for exchanges
// that broke down. Blanks and tabs at the end of the reason are dropped, and the code is shown as
// a signed byte: 201 - 256 = -55.
TEST(SendRoom, RefusalsAreLoggedAndTheSessionGoesOn) {
    struct Case {
        const char* name;
        int index;            // 0 Tech, 1 Mail
        int refusedAt;        // 0 room request, 1 CHECK MAIL, 2 mail confirmation
        std::string refusal;  // the refusing reply block
        const char* line;
    } cases[] = {
        {"room refused with a reason", 0, 0, requestBlock(0, "No such room   \t "),
         "Far Board says No such room (ITL Code: 0)."},
        {"room refused with code 201", 0, 0, requestBlock(201, "odd"), "Far Board says odd (ITL Code: -55)."},
        {"mail check refused", 1, 1, requestBlock(0, "Not now"), "Far Board says Not now (ITL Code: 0)."},
        {"mail confirmation with code 1", 1, 2, requestBlock(1, "Huh"), "Far Board says Huh (ITL Code: 1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sending s;
        const std::string request = c.index == 0 ? roomRequest("Tech") : frame(requestData(1));
        std::string expected = request + "C";
        s.remote->on(request, "");
        if (c.refusedAt == 0) {
            s.remote->on("C", c.refusal);
        } else {
            const std::string checkMail = frame(requestData(6));
            s.remote->on("C", requestBlock(1)).on(dataFrame, ACK).on(EOT, ACK).on(checkMail, "");
            // The check comes after the transfer, so the whole file has already been sent when the
            // mail is refused.
            expected += ACK + ACK + dataFrame + EOT + checkMail + "C";
            if (c.refusedAt == 1) {
                s.remote->on("C", c.refusal);
            } else {
                s.remote->on("C", requestBlock(1)).on(ACK + ACK + "C", c.refusal);
                expected += ACK + ACK + "C";
            }
        }
        EXPECT_EQ(sendRoom(s.nc, s.file, c.index), 1);
        EXPECT_EQ(s.remote->sent(), expected);  // no ACK for a refusal
        EXPECT_EQ(s.log(), logged(c.line));
        EXPECT_EQ(s.console().find("FINISHED SENDING"), std::string::npos);
    }
}

// Here no reply ever passes its checksum, at the room request (failsAt 0), at CHECK MAIL (1) or at
// the confirmation (2). Unlike a refusal this returns 0, and the error goes to the console with a
// bell and to the log without one.
TEST(SendRoom, NoUsableReplyEndsTheExchange) {
    struct Case {
        int index;
        int failsAt;
        const char* error;
    } cases[] = {
        {0, 0, "ERROR: Bad response on XFer request for Tech."},
        {1, 1, "ERROR: Bad response on Check Mail request."},
        {1, 2, "ERROR: Bad response on Mail Confirmation request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Sending s;
        const std::string request = c.index == 0 ? roomRequest("Tech") : frame(requestData(1));
        s.remote->on(request, "");
        if (c.failsAt > 0) {
            s.remote->on("C", requestBlock(1)).on(dataFrame, ACK).on(EOT, ACK).on(frame(requestData(6)), "");
            // Steps over the two ACKs for the check's reply, so the bad reply below answers the
            // "C" that asks for the confirmation.
            if (c.failsAt == 2) s.remote->on("C", requestBlock(1)).on(ACK + ACK, "");
        }
        s.remote->on("C", badReply);
        // With the first bad reply this makes ten failed attempts. The repeats are cut to 133
        // bytes, 3 of header, 128 of data and 2 of checksum, which leaves off the EOT.
        for (int i = 0; i < 9; ++i) s.remote->on(NAK, badReply.substr(0, 133));
        EXPECT_EQ(sendRoom(s.nc, s.file, c.index), 0);
        EXPECT_NE(s.console().find(std::string(c.error) + "\a\n"), std::string::npos);
        EXPECT_EQ(s.log(), logged(c.error));
    }
}

TEST(SendRoom, FailedTransferReturnsZeroQuietly) {
    Sending s;
    // The script ends once the request is accepted, so the data block is never answered and
    // sendFile uses up its tries. sendRoom passes the 0 on and adds nothing to the log.
    s.remote->on(roomRequest("Tech"), "").on("C", requestBlock(1));
    EXPECT_EQ(sendRoom(s.nc, s.file, 0), 0);
    EXPECT_NE(s.console().find("TOO MANY ERRORS IN TRASMISSION"), std::string::npos);
    EXPECT_EQ(s.console().find("FINISHED"), std::string::npos);
    EXPECT_EQ(s.log(), "");
}

}  // namespace
