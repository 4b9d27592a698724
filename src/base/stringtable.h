// The program's string table: every user-visible text and many settings names
// have a fixed numeric id. The texts live in one C++ table sorted by id
// (stringtable.cpp); each subsystem adds the lines for the ids it uses.
#pragma once

namespace qv {

// The text of a string-table entry, or null when the id has no entry.
const char* FindResString(int id);

} // namespace qv
