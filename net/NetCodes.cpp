/*
 * Turns a numeric result code, from the upper-layer table or the toolkit's base table, into a
 * short English phrase for messages and logs. One switch gives each named code its own text. Any
 * other code falls back to one of two generic phrases chosen by its numeric range, so every int
 * gets an answer and the result is never null.
 */
#include "net/NetCodes.h"

namespace lumora::rc {

// The result is a string literal, so it lives for the whole program and must not be freed or
// changed. Some pairs have near-identical wording, such as kNoneAccepted and
// kNoneAcceptedAnswering, so the phrase alone does not always show which side found the problem.
const char* NetResultText(int code) {
  switch (code) {
    case kOk:
      return "success";
    case kFailureStatus:
      return "the peer answered with a failure status";
    case kServiceStopped:
      return "the service was stopped";
    case kCannotListen:
      return "our storage service cannot listen on its port";
    case kTooSlow:
      return "the peer sent a message too slowly (below the minimum rate)";
    case kAssociationTooLong:
      return "the association lasted longer than its limit";
    case kRetrieveLimit:
      return "the query or retrieve reached its limit";
    case kBusy:
      return "every association of our service is taken";
    case kStreamEnded:
      return "the connection ended before the data was complete";
    // kUIDTooLong is 4, inside the 1 to 199 band that the default branch covers. It needs its own
    // case to get a specific text. The same holds for the association and message codes from 19 to
    // 157.
    case kUIDTooLong:
      return "a UID item longer than 64 characters";
    case kWriteShort:
      return "write failed";
    case kAliasTargetMissing:
      return "alias target context not proposed";
    case kNoProposal:
      return "no presentation context proposed";
    case kNoneAccepted:
      return "no proposed presentation context was accepted";
    case kCallingRejected:
      return "request rejected: calling AE title";
    case kCalledRejected:
      return "request rejected: called AE title";
    case kAppContextRejected:
      return "request rejected: application context";
    case kNoneAcceptedAnswering:
      return "no presentation context accepted";
    case kContextNotAccepted:
      return "presentation context ID not accepted";
    case kBigEndianMessage:
      return "message in explicit VR big endian";
    case kUnsupportedMessageSyntax:
      return "message in an unsupported transfer syntax";
    case kNoContextForSyntax:
      return "no accepted presentation context for the abstract syntax";
    case kAssociateRQDuringData:
      return "A-ASSOCIATE-RQ during data transfer";
    case kAssociateACDuringData:
      return "A-ASSOCIATE-AC during data transfer";
    case kAssociateRJDuringData:
      return "A-ASSOCIATE-RJ during data transfer";
    case kPeerReleaseRequest:
      return "the peer asked for release";
    case kPeerReleaseAnswer:
      return "a release answer arrived";
    case kPeerAborted:
      return "the peer aborted the association";
    case kUnknownPDU:
      return "a PDU of unknown type";
    case kCannotEncodeSyntax:
      return "the accepted transfer syntax cannot be encoded";
    case kUnsupportedSyntax:
      return "transfer syntax not supported";
    case kExtNegUIDTooLong:
      return "extended negotiation UID longer than 64 characters";
    case kRoleSelectionTail:
      return "role selection item of the wrong length";
    case kRoleSelectionUIDTooLong:
      return "role selection UID longer than 64 characters";
    case kTooDeep:
      return "data set nested too deeply";
    case kNotDicom:
      return "not a DICOM file";
    case kOpenException:
      return "cannot resolve the host or port";
    case kNotConnected:
      return "cannot connect";
    case kLingerFailed:
      return "cannot set the socket's linger option";
    case kPeerRejected:
      return "association rejected by the peer";
    case kUnexpectedAnswer:
      return "unexpected answer to the association request";
    case kSendTimeout:
      return "sending timed out or failed";
    case kPDUTooLong:
      return "PDU length beyond the maximum";
    case kItemTooLong:
      return "malformed PDU (an item longer than what follows)";
    case kIdleTimeout:
      return "nothing received within the time-out";
    case kBadAETitle:
      return "AE title is not printable text of 1 to 16 characters";
    case kBadContextList:
      return "invalid presentation context list";
    case kNotAssociateRQ:
      return "the first PDU is not an A-ASSOCIATE-RQ";
    case kMessageTooLong:
      return "message longer than the maximum";
    case kBadPDV:
      return "malformed presentation data value";
    case kNoFreeContextID:
      return "no free presentation context ID";
    case kNotOpen:
      return "not connected";
    // A code that matches no case is sorted only by range. From 1 to 199 it reads as a data-set
    // encoding or decoding failure. Zero, negatives, and 200 or above read as plain "error".
    default:
      return code > 0 && code < 200 ? "data set cannot be encoded or decoded" : "error";
  }
}

}  // namespace lumora::rc
