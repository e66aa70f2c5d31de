// The PDU and item encodings, their lengths and their readers.
#include "net/PDU.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/NetTestSupport.h"

namespace lumora {
namespace {

using test::BytesOf;
using test::Capture;
using Bytes = std::vector<std::uint8_t>;

// The bytes of a string, with no terminator or padding, for building expected encodings.
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// An item or PDU header followed by the body.
Bytes Item(std::uint8_t type, const Bytes& body) {
  // Type byte, one reserved byte, then a two-byte big-endian length; it only fits bodies up to
  // 65535 bytes, which is all item lengths allow.
  Bytes b = {type, 0, std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Joins byte runs in order, for building expected encodings from pieces.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Reads an item from the bytes after its type byte.
template <typename T>
int ReadAfterType(T& item, const Bytes& bytes) {
  // ReadBody expects the type byte to have been consumed by whoever dispatched the item, so the
  // buffer starts at the reserved byte.
  MemoryBuffer in(Bytes(bytes.begin() + 1, bytes.end()), kBigEndian);
  // Returns ReadBody's code: 0 on success, otherwise one of the rc:: values the tests below
  // compare with.
  return item.ReadBody(in);
}

// Length 77 = 4 (ID and three reserved bytes) + 4+25 (abstract syntax) + 4+17 + 4+19 (transfer
// syntaxes); Size 81 adds the 4-byte item header.
TEST(PDU, ProposedContextLength77Size81) {
  ul::PresentationContext c;
  c.SetID(1);
  c.Abstract().SetName("1.2.840.10008.5.1.4.1.1.2");  // 25 characters
  c.AddTransferSyntax("1.2.840.10008.1.2");           // 17
  c.AddTransferSyntax("1.2.840.10008.1.2.1");         // 19
  ASSERT_EQ(c.Abstract().Name().size(), 25u);
  EXPECT_EQ(c.Size(), 81u);
  EXPECT_EQ(c.Length(), 77u);
  Bytes b = BytesOf(c);
  ASSERT_EQ(b.size(), 81u);
  // 0x20 is the presentation context item type; the length sits big-endian in bytes 2 and 3.
  EXPECT_EQ(b[0], 0x20);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 77);
  EXPECT_EQ(b[4], 1);  // context ID, then three reserved bytes
  // The abstract syntax sub-item (0x30) starts at byte 8, and its length byte 11 holds the UID's
  // 25 characters.
  EXPECT_EQ(b[8], 0x30);
  EXPECT_EQ(b[11], 25);

  ul::PresentationContext back;
  // Reading the encoding back must give the same ID, abstract syntax and both transfer syntaxes in
  // order.
  ASSERT_EQ(ReadAfterType(back, b), 0);
  EXPECT_EQ(back.ID(), 1);
  EXPECT_EQ(back.Abstract().Name(), "1.2.840.10008.5.1.4.1.1.2");
  ASSERT_EQ(back.TransferSyntaxes().size(), 2u);
  EXPECT_EQ(back.TransferSyntaxes()[1].Name(), "1.2.840.10008.1.2.1");
}

// A context marked as an alias has Size 0 and writes nothing, so it never enters an enclosing
// length.
TEST(PDU, AliasContextIsNeitherWrittenNorCounted) {
  ul::PresentationContext c;
  c.Abstract().SetName("1.2.3");
  c.AddTransferSyntax("1.2.840.10008.1.2");
  c.SetAlias(true);
  EXPECT_EQ(c.Size(), 0u);
  EXPECT_TRUE(BytesOf(c).empty());
}

TEST(PDU, ReleaseRequestIsTenBytes) {
  ul::AReleaseRQ rq;
  // Type, reserved byte, 4-byte length of 4, then four reserved bytes; the release answer differs
  // only in its type byte.
  EXPECT_EQ(BytesOf(rq), (Bytes{0x05, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
  ul::AReleaseRP rp;
  EXPECT_EQ(BytesOf(rp), (Bytes{0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
}

TEST(PDU, AbortUsesServiceUserSource) {
  ul::AAbortRQ a;
  // Source 0 and reason 0 leave bytes 8 and 9 of the abort at zero.
  a.Set(0, 0);
  EXPECT_EQ(BytesOf(a), (Bytes{0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
  ul::AAssociateRJ rj;
  // Result, source and reason go to the last three bytes, 7 to 9, of the rejection.
  rj.Set(1, 1, 7);
  EXPECT_EQ(BytesOf(rj), (Bytes{0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x01, 0x07}));
}

TEST(PDU, UIDItemsHaveNoPadByte) {
  // The 17-character UID is written with length 17 and no trailing pad to an even length.
  ul::TransferSyntax ts("1.2.840.10008.1.2");  // odd length stays odd
  Bytes b = BytesOf(ts);
  EXPECT_EQ(b, Concat({{0x40, 0, 0, 17}, Text("1.2.840.10008.1.2")}));
  ul::TransferSyntax spaced("1.2.3  ");
  // Size 9 = 4-byte header + "1.2.3"; the two trailing spaces are not kept.
  EXPECT_EQ(spaced.Size(), 9u);  // trailing spaces removed
}

TEST(PDU, UIDLongerThan64IsRefusedAndNotConsumed) {
  Bytes b = Item(0x40, Bytes(65, '1'));
  ul::TransferSyntax ts("1.2");
  MemoryBuffer in(Bytes(b.begin() + 1, b.end()), kBigEndian);
  // 65 characters exceed the 64 a UID may have, so the read is refused.
  EXPECT_EQ(ts.ReadBody(in), rc::kUIDTooLong);
  EXPECT_TRUE(ts.Name().empty());
  // The reserved byte and length have been read but the 65 text bytes have not, so the caller can
  // still skip them.
  EXPECT_EQ(in.Available(), 65u);  // the text is still there
}

// A minimal request: one Verification context with one transfer syntax, a 32700-byte maximum
// length and an implementation class UID, and no version name.
ul::AAssociateRQ SampleRequest() {
  ul::AAssociateRQ rq;
  rq.SetCalledAETitle("ANY-SCP");
  rq.SetCallingAETitle("LUMORA");
  rq.AppContext().SetName(ul::kApplicationContextName);
  ul::PresentationContext c;
  c.SetID(1);
  c.Abstract().SetName("1.2.840.10008.1.1");
  c.AddTransferSyntax("1.2.840.10008.1.2");
  rq.Contexts().push_back(c);
  rq.UserInfo().MaxLength().SetMaxLength(32700);
  rq.UserInfo().ImplementationClass().SetName("1.2.3.4.5");
  return rq;
}

TEST(PDU, AssociateRequestRoundTripWithoutVersionName) {
  ul::AAssociateRQ rq = SampleRequest();
  const std::uint32_t size = rq.Size();
  // 68 fixed + application context (4+21) + context (4+4+21+21) + user info
  // (4 + 8 + 4+9)
  EXPECT_EQ(size, 6u + 68 + 25 + 50 + 25);
  Bytes b = BytesOf(rq);
  ASSERT_EQ(b.size(), size);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[6], 0x00);
  // Bytes 6 and 7 hold the protocol version 0x0001.
  EXPECT_EQ(b[7], 0x01);  // protocol version
  // Titles go out space-padded to 16 bytes.
  EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 26), "ANY-SCP         ");
  EXPECT_EQ(std::string(b.begin() + 26, b.begin() + 42), "LUMORA          ");

  ul::AAssociateRQ back;
  MemoryBuffer in(b, kBigEndian);
  // Reading strips the padding from both titles again.
  ASSERT_EQ(back.Read(in), 0);
  EXPECT_EQ(back.CalledAETitle(), "ANY-SCP");
  EXPECT_EQ(back.CallingAETitle(), "LUMORA");
  EXPECT_EQ(back.AppContext().Name(), ul::kApplicationContextName);
  ASSERT_EQ(back.Contexts().size(), 1u);
  EXPECT_EQ(back.UserInfo().MaxLength().MaxLength(), 32700u);
  EXPECT_EQ(back.UserInfo().ImplementationClass().Name(), "1.2.3.4.5");
  // With no version name written, none is read back and Version() gives null.
  EXPECT_EQ(back.UserInfo().Version(), nullptr);
}

TEST(PDU, TitlesAreSixteenCharactersZeroFilled) {
  ul::AAssociateRQ rq;
  // A fresh request holds 17 NUL bytes in its called field: 16 for the title and one terminator.
  EXPECT_EQ(std::string(rq.CalledField(), 17), std::string(17, '\0'));
  rq.SetCalledAETitle("ABCDEFGHIJKLMNOPQRST");
  // A title over 16 characters is cut to its first 16.
  EXPECT_EQ(std::string(rq.CalledField()), "ABCDEFGHIJKLMNOP");
  rq.SetCalledAETitle("XY");
  // A shorter title replaces the old one whole; the remaining bytes up to 17 are zeroed again.
  EXPECT_EQ(std::string(rq.CalledField(), 17), std::string("XY") + std::string(15, '\0'));
}

TEST(PDU, UserInformationWritesSubItemsInOrder) {
  ul::UserInformation u;
  u.MaxLength().SetMaxLength(16384);
  u.ImplementationClass().SetName("1.2");
  u.SetVersion("V1");
  u.Extended().emplace_back("1.2.5", Bytes{1, 0});
  u.Roles().emplace_back("1.2.6", 1, 0);
  Bytes b = BytesOf(u);
  std::vector<std::uint8_t> types;
  // Walks the sub-items from byte 4, past the 0x50 header; each step adds a 4-byte header plus the
  // sub-item's 16-bit length.
  for (std::size_t i = 4; i + 4 <= b.size();) {
    types.push_back(b[i]);
    i += 4 + ((std::size_t(b[i + 2]) << 8) | b[i + 3]);
  }
  // The order written is max length, implementation class, version name, extended negotiation,
  // then role selection, whatever the order they were set in.
  EXPECT_EQ(types, (std::vector<std::uint8_t>{0x51, 0x52, 0x55, 0x56, 0x54}));
  // Size must agree with the bytes actually written.
  EXPECT_EQ(u.Size(), b.size());

  ul::UserInformation back;
  ASSERT_EQ(ReadAfterType(back, b), 0);
  ASSERT_NE(back.Version(), nullptr);
  EXPECT_EQ(back.Version()->Name(), "V1");
  ASSERT_EQ(back.Roles().size(), 1u);
  EXPECT_EQ(back.Roles()[0].UID(), "1.2.6");
  EXPECT_EQ(back.Roles()[0].SCURole(), 1);
  EXPECT_EQ(back.Roles()[0].SCPRole(), 0);
  ASSERT_EQ(back.Extended().size(), 1u);
  EXPECT_EQ(back.Extended()[0].Information(), (Bytes{1, 0}));
}

TEST(PDU, RoleSelectionEncoding) {
  ul::RoleSelection r("1.2.840.10008.5.1.4.1.1.2", 0, 1);
  Bytes b = BytesOf(r);
  // Length 29 = 2-byte UID length + 25 UID characters + the SCU and SCP role bytes.
  EXPECT_EQ(r.Length(), 29u);  // UID length + 4
  EXPECT_EQ(b, Concat({{0x54, 0, 0, 29, 0, 25}, Text("1.2.840.10008.5.1.4.1.1.2"), {0, 1}}));
}

TEST(PDU, RoleSelectionErrors) {
  ul::RoleSelection r;
  // Three bytes after the UID instead of two.
  EXPECT_EQ(ReadAfterType(r, Item(0x54, Concat({{0, 3}, Text("1.2"), {1, 1, 1}}))),
            rc::kRoleSelectionTail);
  EXPECT_EQ(ReadAfterType(r, Item(0x54, Concat({{0, 3}, Text("1.2"), {1}}))),
            rc::kRoleSelectionTail);
  // A 65-character UID is refused in role selection and in extended negotiation, each with its own
  // code.
  EXPECT_EQ(ReadAfterType(r, Item(0x54, Concat({{0, 65}, Bytes(65, '1'), {1, 1}}))),
            rc::kRoleSelectionUIDTooLong);
  ul::ExtendedNegotiation e;
  EXPECT_EQ(ReadAfterType(e, Item(0x56, Concat({{0, 65}, Bytes(65, '1'), {1}}))),
            rc::kExtNegUIDTooLong);
}

TEST(PDU, SubItem0x53EndsUserInformationWithoutError) {
  // The 0x51 body 00 00 40 00 reads as a maximum length of 16384.
  Bytes body = Concat({Item(0x51, {0, 0, 0x40, 0}), Item(0x52, Text("1.2.3")),
                       Item(0x53, {0, 1, 0, 1}), Item(0x55, Text("NAME"))});
  ul::UserInformation u;
  // Meeting the 0x53 sub-item stops the reading of sub-items without an error; the parts read
  // before it are kept.
  ASSERT_EQ(ReadAfterType(u, Item(0x50, body)), 0);
  EXPECT_EQ(u.MaxLength().MaxLength(), 16384u);
  EXPECT_EQ(u.ImplementationClass().Name(), "1.2.3");
  EXPECT_EQ(u.Version(), nullptr);  // after the 0x53 item: skipped
  // Skipped counts the 0x53 item (4+4) and the version name after it (4+4).
  EXPECT_EQ(u.Skipped(), 8u + 8u);
}

TEST(PDU, UnknownItemEndsAssociateReading) {
  ul::AAssociateRQ rq = SampleRequest();
  Bytes b = BytesOf(rq);
  // Put an unknown item (0x60) before the user information: reading stops.
  Bytes extra = Item(0x60, {1, 2});
  // The request's first 6+68+25+50 bytes end after the presentation context, so the unknown item
  // lands just before the user information.
  Bytes head(b.begin(), b.begin() + 6 + 68 + 25 + 50);
  Bytes tail(b.begin() + 6 + 68 + 25 + 50, b.end());
  Bytes all = Concat({head, extra, tail});
  // The PDU length has grown by the inserted item; it is rewritten big-endian in bytes 2 to 5,
  // otherwise the reader would see a short PDU.
  std::uint32_t len = std::uint32_t(all.size() - 6);
  all[2] = std::uint8_t(len >> 24), all[3] = std::uint8_t(len >> 16);
  all[4] = std::uint8_t(len >> 8), all[5] = std::uint8_t(len);
  ul::AAssociateRQ back;
  MemoryBuffer in(all, kBigEndian);
  // Reading still succeeds: everything from the unknown item on is counted as skipped, user
  // information included.
  ASSERT_EQ(back.Read(in), 0);
  EXPECT_EQ(back.Contexts().size(), 1u);
  EXPECT_FALSE(back.HasUserInfo());
  EXPECT_EQ(back.Skipped(), extra.size() + tail.size());
}

TEST(PDU, AnswerRoundTripWithRejectedContexts) {
  ul::AAssociateAC ac;
  ac.SetCalledAETitle("ANY-SCP");
  ac.SetCallingAETitle("LUMORA");
  ac.AppContext().SetName(ul::kApplicationContextName);
  ul::PresentationContextAC ok, no;
  ok.SetID(1);
  ok.Syntax().SetName("1.2.840.10008.1.2.1");
  no.SetID(3);
  // The refused context carries result 3 (kAbstractSyntaxNotSupported) together with a transfer
  // syntax, and both must survive the round trip.
  no.SetResult(ul::kAbstractSyntaxNotSupported);
  no.Syntax().SetName("1.2.840.10008.1.2");
  ac.Contexts() = {ok, no};
  ac.UserInfo().MaxLength().SetMaxLength(16384);
  ac.UserInfo().ImplementationClass().SetName("1.2");
  Bytes b = BytesOf(ac);
  EXPECT_EQ(b[0], 0x02);
  // Accepted context length: ID, reserved, result and reserved bytes (4) plus the transfer syntax
  // sub-item 4+19.
  EXPECT_EQ(ac.Contexts()[0].Length(), 4u + 4 + 19);
  ul::AAssociateAC back;
  MemoryBuffer in(b, kBigEndian);
  ASSERT_EQ(back.Read(in), 0);
  ASSERT_EQ(back.Contexts().size(), 2u);
  EXPECT_EQ(back.Contexts()[0].Result(), 0);
  EXPECT_EQ(back.Contexts()[0].Syntax().Name(), "1.2.840.10008.1.2.1");
  EXPECT_EQ(back.Contexts()[1].ID(), 3);
  EXPECT_EQ(back.Contexts()[1].Result(), 3);
}

TEST(PDU, LengthsBeyondWhatFollowsAreRefused) {
  // An item claiming more bytes than its PDU holds.
  ul::PresentationContext c;
  // After the type byte: reserved, length 0xFFFF, then only four bytes, far fewer than the length
  // claims.
  EXPECT_EQ(ReadAfterType(c, Bytes{0x20, 0, 0xFF, 0xFF, 1, 0, 0, 0}), rc::kItemTooLong);
  // A sub-item longer than the item around it (the item itself is short).
  Bytes inner = Concat({{0x30, 0, 0, 40}, Text("1.2")});
  // The abstract syntax sub-item claims 40 bytes but only "1.2" follows inside its context.
  EXPECT_EQ(ReadAfterType(c, Item(0x20, Concat({{1, 0, 0, 0}, inner}))), rc::kItemTooLong);
  // A context without its abstract syntax.
  EXPECT_EQ(ReadAfterType(c, Item(0x20, {1, 0, 0, 0})), rc::kItemTooLong);
}

TEST(PDU, PDULengthBeyondTheLimitIsNeverAllocated) {
  ul::AAssociateRQ rq;
  // Only the header arrives: a length of 0xFFFFFFFF is refused before any
  // attempt to read (or allocate) the body.
  MemoryBuffer in(Bytes{0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, kBigEndian);
  // The length is checked against the read limit first, so no buffer of that size is requested.
  EXPECT_EQ(rq.Read(in), rc::kPDUTooLong);
  rq.SetReadLimit(100);
  MemoryBuffer in2(Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 101}, kBigEndian);
  // After SetReadLimit(100) a length of 101 is refused the same way.
  EXPECT_EQ(rq.Read(in2), rc::kPDUTooLong);
  // Within the limit but truncated: the stream ends.
  MemoryBuffer in3(Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 80, 0, 1}, kBigEndian);
  // A length of 80 passes the limit, but only two body bytes follow, so the read ends on the
  // stream.
  EXPECT_EQ(rq.Read(in3), rc::kStreamEnded);
  // Shorter than the fixed fields.
  MemoryBuffer in4(Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 2, 0, 1}, kBigEndian);
  // A body length of 2 cannot hold the 68 fixed bytes of a request.
  EXPECT_EQ(rq.Read(in4), rc::kItemTooLong);
}

TEST(PDU, AETitleValidity) {
  // Valid titles are 1 to 16 characters, may contain inner spaces, and must not be empty, all
  // spaces, or contain a backslash, control characters or non-ASCII bytes.
  EXPECT_TRUE(ul::IsValidAETitle("ANY-SCP"));
  EXPECT_TRUE(ul::IsValidAETitle("A B"));
  EXPECT_TRUE(ul::IsValidAETitle("1234567890123456"));
  EXPECT_FALSE(ul::IsValidAETitle("12345678901234567"));
  EXPECT_FALSE(ul::IsValidAETitle(""));
  EXPECT_FALSE(ul::IsValidAETitle("    "));
  EXPECT_FALSE(ul::IsValidAETitle("A\\B"));
  EXPECT_FALSE(ul::IsValidAETitle("A\tB"));
  EXPECT_FALSE(ul::IsValidAETitle("caf\xC3\xA9"));
  // Trimming drops leading and trailing spaces and NUL bytes, so a 10-byte field gives "AE".
  EXPECT_EQ(ul::TrimAETitle(std::string(" AE  \0\0\0\0", 10)), "AE");
}

TEST(PDU, PDataPiecesFollowThePeersMaximum) {
  ul::PDataTF p;
  // Without a peer maximum, P-DATA pieces are at most 4096 bytes; a peer maximum of 0 keeps that.
  EXPECT_EQ(p.PieceLimit(), 4096u);
  p.SetPeerMaxLength(0);
  EXPECT_EQ(p.PieceLimit(), 4096u);
  p.SetPeerMaxLength(16384);
  // A peer maximum above 4096 does not raise the limit.
  EXPECT_EQ(p.PieceLimit(), 4096u);
  p.SetPeerMaxLength(1000);
  // A smaller peer maximum lowers it: 1000 gives 994, six bytes less.
  EXPECT_EQ(p.PieceLimit(), 994u);
}

}  // namespace
}  // namespace lumora
