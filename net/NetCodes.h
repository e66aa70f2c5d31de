// Result codes of the DICOM upper layer (PDUs, associations, message transfer) and of the
// hardening this toolkit adds. They extend the toolkit's table in
// dicom/ResultCodes.h; the numbers never collide with it and never change.
#pragma once

#include "dicom/ResultCodes.h"

namespace lumora::rc {

// PDU items
inline constexpr int kUIDTooLong = 4;           // UID item text longer than 64 characters
inline constexpr int kExtNegUIDTooLong = 137;   // ExtendedNegotiation UID longer than 64
inline constexpr int kRoleSelectionTail = 156;  // not exactly 2 bytes after the UID
inline constexpr int kRoleSelectionUIDTooLong = 157;

// Association
inline constexpr int kAliasTargetMissing = 19;
inline constexpr int kNoProposal = 20;
inline constexpr int kNoneAccepted = 21;
inline constexpr int kCallingRejected = 22;
inline constexpr int kCalledRejected = 23;
inline constexpr int kAppContextRejected = 24;
inline constexpr int kNoneAcceptedAnswering = 25;
inline constexpr int kContextNotAccepted = 26;
inline constexpr int kOpenException = 500;
inline constexpr int kNotConnected = 2000;
inline constexpr int kLingerFailed = 2001;
inline constexpr int kPeerRejected = 2002;
inline constexpr int kUnexpectedAnswer = 2003;
inline constexpr int kSendTimeout = 2004;

// Message transfer
inline constexpr int kBigEndianMessage = 41;
inline constexpr int kUnsupportedMessageSyntax = 42;
inline constexpr int kNoContextForSyntax = 44;
inline constexpr int kAssociateRQDuringData = 45;
inline constexpr int kAssociateACDuringData = 46;
inline constexpr int kAssociateRJDuringData = 47;
inline constexpr int kPeerReleaseRequest = 48;
inline constexpr int kPeerReleaseAnswer = 49;
inline constexpr int kPeerAborted = 50;
inline constexpr int kUnknownPDU = 51;
inline constexpr int kCannotEncodeSyntax = 113;

// Hardening against hostile peers and the acceptor's first PDU. Every one of
// these that concerns a received PDU is answered with an A-ABORT (or, for
// 2014, an A-ASSOCIATE-RJ) before the code is returned.
inline constexpr int kPDUTooLong = 2010;   // PDU length beyond the negotiated or fixed maximum
inline constexpr int kItemTooLong = 2011;  // item or PDU length beyond what can follow; malformed
inline constexpr int kIdleTimeout = 2012;  // nothing arrived within the read wait
inline constexpr int kBadAETitle = 2013;   // not printable text of 1 to 16 characters
inline constexpr int kBadContextList = 2014;   // more than 128 contexts, or an even or repeated ID
inline constexpr int kNotAssociateRQ = 2015;   // an acceptor's first PDU is no A-ASSOCIATE-RQ
inline constexpr int kMessageTooLong = 2016;   // message beyond the maximum message size
inline constexpr int kBadPDV = 2017;           // PDV length, context or flags inconsistent
inline constexpr int kNoFreeContextID = 2018;  // all 128 odd context IDs are in use
inline constexpr int kNotOpen = 2019;          // no transport (not connected, or closed)

// Services
inline constexpr int kFailureStatus = 2020;   // the peer answered a request with a failure status
inline constexpr int kServiceStopped = 2021;  // our service was stopped while a peer was served
inline constexpr int kCannotListen = 2022;    // our service's port cannot be opened
inline constexpr int kTooSlow = 2023;         // a message arrived below the minimum rate
inline constexpr int kAssociationTooLong = 2024;  // the association outlasted its limit
inline constexpr int kRetrieveLimit = 2025;       // a query or retrieve reached one of its limits
inline constexpr int kBusy = 2026;                // every association slot of our service was taken

// A short English text for a code of this table or of dicom/ResultCodes.h.
const char* NetResultText(int code);

}  // namespace lumora::rc
