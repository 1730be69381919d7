// Making a relationship between two tables of a Jet 4 file, as Access
// makes one.  Invariant: a relationship the engine makes is written whole
// or not at all, and once made it is one that Jet, and this engine's own
// rules (jet/rules.h), read and enforce as Access's own.
//
// What Access writes for a relationship (doc/jet-format.md, "Relationships"):
//   - one MSysRelationships row per column pair: szRelationship, grbit
//     (flags, see Relationship), ccolumn (the number of pairs), icolumn (the
//     pair's position), szObject / szColumn (the child's table and column),
//     szReferencedObject / szReferencedColumn (the parent's);
//   - a catalog row (MSysObjects) of type 8 named after it, in the
//     Relationships container;
//   - when it is enforced, a logical index of type 2 in each table's
//     definition, each naming the other's number and definition page and
//     carrying the cascades:
//       the parent's, named ".r" + the letter of its number (1: ".rB"),
//       over the parent's unique index on the parent's columns;
//       the child's, named after the relationship, over a real index on the
//       child's columns: an existing one on the same columns in the same
//       order, ascending, or a new plain one.
//   - One-to-one (grbit 0x1) when the child's columns have a unique index.
#pragma once

#include "jet/base/status.h"
#include "jet/database.h"
#include "jet/rules.h"

namespace jet {

// Makes `design` (an empty name: the parent's name followed by the
// child's; no parent columns: the parent's primary key).  Of its flags the
// caller gives kNotEnforced, kCascadeUpdate, kCascadeDelete and the join
// bits; kOneToOne is kept when given and set when the child's columns have
// a unique index.
//
// Refused, with nothing written: InvalidArgument for a table or column the
// file lacks, a system table, column lists of different lengths or with a
// column twice, columns of different types or of Memo / OLE type, a name
// in use, cascades on a relationship not enforced, and, when enforced, a
// parent without a unique index on its columns or a child row whose key
// no parent row has; NotSupported for a child row whose key is NULL in
// part only (jet/rules.h), a Jet 3 or encoded file, flags this
// engine does not know, an enforced relationship of a table to itself, a
// definition longer than one page or that would outgrow its page.
//
// Joins the caller's write transaction or runs its own; afterwards the
// engine's rules hold the tables' rows to the relationship.
Status CreateRelationship(Database& db, const Relationship& design);

}  // namespace jet
