// SMS records of the C interface. They keep their Windows layout (checked
// below); a record handed out with an event is a local-heap block that the
// receiver frees with CxFreeMemory.
#pragma once

#include <cstddef>

#include "platform/core/WinTypes.h"

enum SmsCoding : INT {
  SmsCodingGsm7bit = 0,  // GSM 7-bit default alphabet (3GPP TS 23.038)
  SmsCoding8bit = 1,     // 8-bit, text in Windows code page 949
  SmsCodingUcs2 = 2,     // UCS2, high byte first
};

// Message types of CxPhysicalSmsMessage::type.
enum CxSmsType : INT {
  CxSmsTypeInvalid = 0,
  CxSmsTypeDeliver = 1,  // also a status report
  CxSmsTypeSubmit = 3,
  CxSmsTypeOther = 4,
};

// One short message as it crosses the C interface.
struct CxPhysicalSmsMessage {
  INT location;        // 1 stored on the SIM, 0 not stored ("+CMT:")
  INT index;           // SIM storage index
  INT type;            // CxSmsType; 0 when the PDU was invalid
  INT status;          // +CMGR/+CMGL <stat>: 0 unread, 1 read, 2 stored unsent, 3 stored sent
  INT messageClass;    // 0 no class, 1 to 4 for message classes 0 to 3
  INT coding;          // SmsCoding
  FILETIME centreTime; // service-centre time stamp of an SMS-DELIVER as UTC; 0 otherwise
  BYTE validity;       // TP-VP, relative format (SMS-SUBMIT; 0 after decoding)
  WCHAR number[22];    // originator (DELIVER) or destination (SUBMIT), at most 21 characters
  WCHAR centre[22];    // service-centre address, at most 21 characters
  WCHAR text[161];     // at most 160 characters
  INT reportWanted;    // a status report is requested (SUBMIT; 0 after decoding)
  INT concatenated;    // 1 when one part of a message of more than one part
  INT reference;       // concatenation reference (8 or 16 bits)
  INT total;           // number of parts
  INT part;            // number of this part, from 1
};

struct CxSmsStatusReport {
  FILETIME timeStamp;  // the report's service-centre time stamp as UTC
  WCHAR recipient[22]; // at most 21 characters
  BYTE status;         // TP-Status (3GPP TS 23.040 9.2.3.15)
};

static_assert(sizeof(CxPhysicalSmsMessage) == 464);
static_assert(offsetof(CxPhysicalSmsMessage, centreTime) == 24 && offsetof(CxPhysicalSmsMessage, validity) == 32 &&
              offsetof(CxPhysicalSmsMessage, number) == 34 && offsetof(CxPhysicalSmsMessage, text) == 122 &&
              offsetof(CxPhysicalSmsMessage, reportWanted) == 444 && offsetof(CxPhysicalSmsMessage, part) == 460);
static_assert(sizeof(CxSmsStatusReport) == 56 && offsetof(CxSmsStatusReport, status) == 52);

// A message as the user reads it: a single SMS, or the parts of a
// concatenated one joined in part order. One zero-filled local-heap block
// holds the record, then the index array, then the terminated text; the
// receiver of event 10 frees it with CxFreeMemory.
struct CxLogicalSmsMessage {
  INT location;         // of the first part
  INT concatenated;     // 0 single message, 1 assembled from parts
  INT complete;         // 1 when every part was found
  INT reference;        // concatenation reference (assembled only)
  INT indexCount;       // number of SIM indexes in `indices`
  INT* indices;         // the parts' indexes, in part order, inside the block
  INT type;             // CxSmsType
  INT status;           // see the store's assembly rule
  INT messageClass;
  INT coding;           // SmsCoding
  FILETIME centreTime;  // of the first part
  BYTE validity;
  WCHAR number[22];     // at most 21 characters
  WCHAR centre[22];     // at most 21 characters
  WCHAR* text;          // the joined text, terminated, inside the block
  INT reportWanted;
};

static_assert(sizeof(void*) != 8 || (sizeof(CxLogicalSmsMessage) == 168 && offsetof(CxLogicalSmsMessage, indices) == 24 &&
                                     offsetof(CxLogicalSmsMessage, centreTime) == 48 &&
                                     offsetof(CxLogicalSmsMessage, number) == 58 &&
                                     offsetof(CxLogicalSmsMessage, text) == 152));
