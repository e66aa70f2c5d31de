// Field and index definitions of the catalogue's in-memory tables.
#pragma once

#include "platform/MemTable.h"

namespace lumora {

// Each defines the table's fields and indexes (the table must be closed and empty of
// definitions), sets its starting current index and opens it.
void DefineImageTable(MemTable& t);
void DefinePrintTable(MemTable& t);
void DefinePresentationTable(MemTable& t);
void DefineReportTable(MemTable& t);
void DefineReportItemTable(MemTable& t);

}  // namespace lumora
