#include "jet/sql/parser.h"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "jet/format/codec.h"
#include "jet/sql/lexer.h"
#include "jet/sql/value_text.h"

namespace jet::sql {
namespace {

// Words that can never be a plain (unbracketed) name.
constexpr std::string_view kReserved[] = {
    "SELECT", "FROM", "WHERE", "ORDER", "BY", "ASC", "DESC", "AND", "OR", "NOT", "LIKE",
    "IS", "NULL", "TRUE", "FALSE", "INSERT", "INTO", "VALUES", "UPDATE", "SET", "DELETE",
    "CREATE", "TABLE", "PRIMARY", "KEY", "CONSTRAINT", "DISTINCT", "DISTINCTROW", "TOP", "AS",
    "GROUP", "HAVING", "JOIN", "INNER", "LEFT", "RIGHT", "OUTER", "ON", "IN", "BETWEEN", "MOD"};

// Functions of a group of rows.
constexpr std::string_view kAggregates[] = {"COUNT", "SUM", "AVG", "MIN", "MAX", "STDEV", "STDEVP", "VAR", "VARP"};

bool IsAggregateName(const std::string& word) {
  for (std::string_view a : kAggregates)
    if (EqualsIgnoreCase(word, std::string(a))) return true;
  return false;
}

bool IsReserved(const std::string& word) {
  for (std::string_view r : kReserved)
    if (EqualsIgnoreCase(word, std::string(r))) return true;
  return false;
}

struct TypeName {
  std::string_view name;
  ColumnType type;
  bool autonumber;
};
constexpr TypeName kTypeNames[] = {
    {"COUNTER", ColumnType::kLong, true},       {"AUTOINCREMENT", ColumnType::kLong, true},
    {"LONG", ColumnType::kLong, false},         {"INTEGER", ColumnType::kLong, false},
    {"INT", ColumnType::kLong, false},          {"SHORT", ColumnType::kInteger, false},
    {"SMALLINT", ColumnType::kInteger, false},  {"BYTE", ColumnType::kByte, false},
    {"TINYINT", ColumnType::kByte, false},      {"TEXT", ColumnType::kText, false},
    {"VARCHAR", ColumnType::kText, false},      {"CHAR", ColumnType::kText, false},
    {"MEMO", ColumnType::kMemo, false},         {"LONGTEXT", ColumnType::kMemo, false},
    {"DOUBLE", ColumnType::kDouble, false},     {"FLOAT", ColumnType::kDouble, false},
    {"SINGLE", ColumnType::kSingle, false},     {"REAL", ColumnType::kSingle, false},
    {"CURRENCY", ColumnType::kCurrency, false}, {"MONEY", ColumnType::kCurrency, false},
    {"DATETIME", ColumnType::kDateTime, false}, {"DATE", ColumnType::kDateTime, false},
    {"BIT", ColumnType::kBoolean, false},       {"YESNO", ColumnType::kBoolean, false},
    {"LOGICAL", ColumnType::kBoolean, false},   {"GUID", ColumnType::kGuid, false},
    {"UNIQUEIDENTIFIER", ColumnType::kGuid, false},
    {"DECIMAL", ColumnType::kNumeric, false},   {"NUMERIC", ColumnType::kNumeric, false},
    {"DEC", ColumnType::kNumeric, false},
    {"LONGBINARY", ColumnType::kOle, false},    {"OLEOBJECT", ColumnType::kOle, false},
};

class Parser {
 public:
  Parser(std::vector<Token> tokens, std::string_view sql) : tokens_(std::move(tokens)), sql_(sql) {}

  Status ParseStatement(Statement* statement) {
    if (PeekKeyword("SELECT")) {
      SelectStatement s;
      JET_RETURN_IF_ERROR(ParseSelect(&s));
      *statement = std::move(s);
    } else if (PeekKeyword("INSERT")) {
      InsertStatement s;
      JET_RETURN_IF_ERROR(ParseInsert(&s));
      *statement = std::move(s);
    } else if (PeekKeyword("UPDATE")) {
      UpdateStatement s;
      JET_RETURN_IF_ERROR(ParseUpdate(&s));
      *statement = std::move(s);
    } else if (PeekKeyword("DELETE")) {
      DeleteStatement s;
      JET_RETURN_IF_ERROR(ParseDelete(&s));
      *statement = std::move(s);
    } else if (PeekKeyword("CREATE") && (PeekKeyword("INDEX", 1) || PeekKeyword("UNIQUE", 1))) {
      JET_RETURN_IF_ERROR(ParseCreateIndex(statement));
    } else if (PeekKeyword("DROP") && PeekKeyword("INDEX", 1)) {
      JET_RETURN_IF_ERROR(ParseDropIndex(statement));
    } else if (PeekKeyword("CREATE")) {
      CreateTableStatement s;
      JET_RETURN_IF_ERROR(ParseCreateTable(&s));
      *statement = std::move(s);
    } else if (PeekKeyword("DROP")) {
      Advance();
      DropTableStatement s;
      JET_RETURN_IF_ERROR(ExpectKeyword("TABLE"));
      JET_RETURN_IF_ERROR(ExpectName("a table name", &s.table));
      *statement = std::move(s);
    } else if (PeekKeyword("ALTER")) {
      JET_RETURN_IF_ERROR(ParseAlterTable(statement));
    } else {
      return Error("expected SELECT, INSERT, UPDATE, DELETE, CREATE TABLE, CREATE INDEX, DROP TABLE, DROP INDEX or ALTER TABLE");
    }
    return ExpectEnd();
  }

  // Predicates that start with their operator take `column` as their left
  // operand.
  Status ParseRule(const std::string& column, ExprPtr* out) {
    implicit_column_ = &column;
    return ParseWholeExpression(out);
  }

  Status ParseWholeExpression(ExprPtr* out) {
    JET_RETURN_IF_ERROR(ParseExpr(out));
    return ExpectEnd();
  }

 private:
  Status ExpectEnd() {
    if (PeekSymbol(";")) Advance();
    if (Peek().kind != TokenKind::kEnd) return Error("unexpected text after the end of the statement");
    return Status::Ok();
  }

  const Token& Peek(std::size_t ahead = 0) const {
    const std::size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& Advance() {
    const Token& t = Peek();
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool PeekKeyword(std::string_view word, std::size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == TokenKind::kIdentifier && EqualsIgnoreCase(t.text, std::string(word));
  }
  bool PeekSymbol(std::string_view symbol) const {
    return Peek().kind == TokenKind::kSymbol && Peek().text == symbol;
  }
  bool AcceptKeyword(std::string_view word) {
    if (!PeekKeyword(word)) return false;
    Advance();
    return true;
  }
  bool AcceptSymbol(std::string_view symbol) {
    if (!PeekSymbol(symbol)) return false;
    Advance();
    return true;
  }
  Status Error(const std::string& what) const {
    const Token& t = Peek();
    std::string near = t.kind == TokenKind::kEnd ? "the end" : "'" + t.text + "'";
    return Status::InvalidArgument("syntax error at position " + std::to_string(t.offset + 1) +
                                   " (near " + near + "): " + what);
  }
  Status ExpectKeyword(std::string_view word) {
    if (AcceptKeyword(word)) return Status::Ok();
    return Error("expected " + std::string(word));
  }
  Status ExpectSymbol(std::string_view symbol) {
    if (AcceptSymbol(symbol)) return Status::Ok();
    return Error("expected '" + std::string(symbol) + "'");
  }
  Status ExpectName(const char* what, std::string* name) {
    const Token& t = Peek();
    if (t.kind == TokenKind::kBracketIdentifier ||
        (t.kind == TokenKind::kIdentifier && !IsReserved(t.text))) {
      *name = Advance().text;
      return Status::Ok();
    }
    return Error(std::string("expected ") + what);
  }
  Status ParseNameList(const char* what, std::vector<std::string>* names) {
    do {
      std::string name;
      JET_RETURN_IF_ERROR(ExpectName(what, &name));
      names->push_back(std::move(name));
    } while (AcceptSymbol(","));
    return Status::Ok();
  }

  Status ParseSelect(SelectStatement* s) {
    Advance();  // SELECT
    bool distinct_row = false;
    if (AcceptKeyword("DISTINCT")) s->distinct = true;
    else if (AcceptKeyword("DISTINCTROW")) distinct_row = true;
    else AcceptKeyword("ALL");
    if (AcceptKeyword("TOP")) {
      const Token& n = Peek();
      long long count = -1;
      if (n.kind != TokenKind::kNumber ||
          std::from_chars(n.text.data(), n.text.data() + n.text.size(), count).ptr != n.text.data() + n.text.size() ||
          count < 0)
        return Error("TOP takes a whole number");
      Advance();
      s->top = count;
      s->top_percent = AcceptKeyword("PERCENT");
      if (s->top_percent && count > 100) return Error("TOP n PERCENT takes a number from 0 to 100");
    }
    do {
      SelectItem item;
      JET_RETURN_IF_ERROR(ParseSelectItem(&item));
      s->items.push_back(std::move(item));
    } while (AcceptSymbol(","));
    JET_RETURN_IF_ERROR(ExpectKeyword("FROM"));
    JET_RETURN_IF_ERROR(ParseFrom(s));
    if (AcceptKeyword("WHERE")) JET_RETURN_IF_ERROR(ParseExpr(&s->where));
    if (AcceptKeyword("GROUP")) {
      JET_RETURN_IF_ERROR(ExpectKeyword("BY"));
      do {
        ExprPtr e;
        JET_RETURN_IF_ERROR(ParseExpr(&e));
        s->group_by.push_back(std::move(e));
      } while (AcceptSymbol(","));
    }
    if (AcceptKeyword("HAVING")) JET_RETURN_IF_ERROR(ParseExpr(&s->having));
    if (AcceptKeyword("ORDER")) {
      JET_RETURN_IF_ERROR(ExpectKeyword("BY"));
      do {
        OrderItem item;
        JET_RETURN_IF_ERROR(ParseExpr(&item.expr));
        if (AcceptKeyword("DESC")) item.ascending = false;
        else AcceptKeyword("ASC");
        s->order_by.push_back(std::move(item));
      } while (AcceptSymbol(","));
    }
    if (distinct_row && !s->joins.empty())
      return Status::NotSupported("DISTINCTROW over more than one table is not supported");
    ClassifySelect(s);
    return Status::Ok();
  }

  // expr [AS alias] | * | table.*
  Status ParseSelectItem(SelectItem* item) {
    if (AcceptSymbol("*")) {
      item->star = true;
      return Status::Ok();
    }
    const Token& t = Peek();
    if ((t.kind == TokenKind::kBracketIdentifier || (t.kind == TokenKind::kIdentifier && !IsReserved(t.text))) &&
        Peek(1).kind == TokenKind::kSymbol && Peek(1).text == "." && Peek(2).kind == TokenKind::kSymbol &&
        Peek(2).text == "*") {
      item->star = true;
      item->star_table = Advance().text;
      Advance();
      Advance();
      return Status::Ok();
    }
    JET_RETURN_IF_ERROR(ParseExpr(&item->expr));
    if (AcceptKeyword("AS")) JET_RETURN_IF_ERROR(ExpectName("a name after AS", &item->alias));
    return Status::Ok();
  }

  Status ParseTableRef(TableRef* ref) {
    JET_RETURN_IF_ERROR(ExpectName("a table name", &ref->table));
    if (AcceptKeyword("AS")) return ExpectName("a name after AS", &ref->alias);
    const Token& t = Peek();
    if (t.kind == TokenKind::kBracketIdentifier || (t.kind == TokenKind::kIdentifier && !IsReserved(t.text)))
      ref->alias = Advance().text;
    return Status::Ok();
  }

  // table [, table | [INNER | LEFT [OUTER] | RIGHT [OUTER]] JOIN table ON expr]...
  // The first table may be a parenthesised FROM clause itself, as Access
  // writes joins of three tables and more: (a JOIN b ON ...) JOIN c ON ...
  Status ParseFrom(SelectStatement* s) {
    JET_RETURN_IF_ERROR(Enter());
    const Status status = ParseFromInner(s);
    --depth_;
    return status;
  }
  Status ParseFromInner(SelectStatement* s) {
    if (AcceptSymbol("(")) {
      JET_RETURN_IF_ERROR(ParseFrom(s));
      JET_RETURN_IF_ERROR(ExpectSymbol(")"));
    } else {
      JET_RETURN_IF_ERROR(ParseTableRef(&s->from));
    }
    for (;;) {
      Join join;
      if (AcceptSymbol(",")) {
        join.type = JoinType::kCross;
        JET_RETURN_IF_ERROR(ParseTableRef(&join.table));
        s->joins.push_back(std::move(join));
        continue;
      }
      if (AcceptKeyword("INNER")) {
        join.type = JoinType::kInner;
      } else if (AcceptKeyword("LEFT")) {
        join.type = JoinType::kLeft;
        AcceptKeyword("OUTER");
      } else if (AcceptKeyword("RIGHT")) {
        join.type = JoinType::kRight;
        AcceptKeyword("OUTER");
      } else if (PeekKeyword("JOIN")) {
        return Error("expected INNER, LEFT or RIGHT before JOIN");
      } else {
        return Status::Ok();
      }
      JET_RETURN_IF_ERROR(ExpectKeyword("JOIN"));
      if (PeekSymbol("(")) return Status::NotSupported("a parenthesised join on the right of JOIN is not supported");
      JET_RETURN_IF_ERROR(ParseTableRef(&join.table));
      JET_RETURN_IF_ERROR(ExpectKeyword("ON"));
      JET_RETURN_IF_ERROR(ParseExpr(&join.on));
      s->joins.push_back(std::move(join));
    }
  }

  // A plain column name, unqualified: what the simple form takes.
  static bool IsPlainColumn(const Expr* e) {
    return e && e->kind == ExprKind::kColumn && e->table.empty();
  }

  // Fills the simple form's fields when the query has that form.
  static void ClassifySelect(SelectStatement* s) {
    bool simple = !s->distinct && s->top < 0 && s->from.alias.empty() && s->joins.empty() && s->group_by.empty() &&
                  !s->having;
    for (const SelectItem& item : s->items) {
      if (item.star) simple = simple && s->items.size() == 1 && item.star_table.empty();
      else simple = simple && item.alias.empty() && IsPlainColumn(item.expr.get());
    }
    for (const OrderItem& item : s->order_by) simple = simple && IsPlainColumn(item.expr.get());
    s->general = !simple;
    if (!simple) return;
    s->table = s->from.table;
    if (s->items.size() == 1 && s->items[0].star) s->all_columns = true;
    else for (const SelectItem& item : s->items) s->columns.push_back(item.expr->column);
    for (OrderItem& item : s->order_by) item.column = item.expr->column;
  }

  Status ParseInsert(InsertStatement* s) {
    Advance();  // INSERT
    JET_RETURN_IF_ERROR(ExpectKeyword("INTO"));
    JET_RETURN_IF_ERROR(ExpectName("a table name", &s->table));
    if (AcceptSymbol("(")) {
      JET_RETURN_IF_ERROR(ParseNameList("a column name", &s->columns));
      JET_RETURN_IF_ERROR(ExpectSymbol(")"));
    }
    if (PeekKeyword("SELECT")) {
      s->select = std::make_unique<SelectStatement>();
      return ParseSelect(s->select.get());
    }
    JET_RETURN_IF_ERROR(ExpectKeyword("VALUES"));
    JET_RETURN_IF_ERROR(ExpectSymbol("("));
    do {
      Literal literal;
      JET_RETURN_IF_ERROR(ParseValue(&literal));
      if (const Expr* column = FindColumn(literal.expr.get()))
        return Status::InvalidArgument("syntax error at position " + std::to_string(column->offset + 1) +
                                       ": a value of INSERT cannot name a column ('" + column->column + "')");
      s->values.push_back(std::move(literal));
    } while (AcceptSymbol(","));
    JET_RETURN_IF_ERROR(ExpectSymbol(")"));
    if (!s->columns.empty() && s->columns.size() != s->values.size())
      return Status::InvalidArgument("number of query values and destination fields are not the same");
    return Status::Ok();
  }

  Status ParseUpdate(UpdateStatement* s) {
    Advance();  // UPDATE
    JET_RETURN_IF_ERROR(ExpectName("a table name", &s->table));
    JET_RETURN_IF_ERROR(ExpectKeyword("SET"));
    do {
      Assignment a;
      JET_RETURN_IF_ERROR(ExpectName("a column name", &a.column));
      JET_RETURN_IF_ERROR(ExpectSymbol("="));
      JET_RETURN_IF_ERROR(ParseValue(&a.value));
      s->assignments.push_back(std::move(a));
    } while (AcceptSymbol(","));
    if (AcceptKeyword("WHERE")) JET_RETURN_IF_ERROR(ParseExpr(&s->where));
    return Status::Ok();
  }

  Status ParseDelete(DeleteStatement* s) {
    Advance();  // DELETE
    AcceptSymbol("*");
    JET_RETURN_IF_ERROR(ExpectKeyword("FROM"));
    JET_RETURN_IF_ERROR(ExpectName("a table name", &s->table));
    if (AcceptKeyword("WHERE")) JET_RETURN_IF_ERROR(ParseExpr(&s->where));
    return Status::Ok();
  }

  // ---- Index statements ----------------------------------------------------

  Status ParseCreateIndex(Statement* statement) {
    CreateIndexStatement s;
    Advance();  // CREATE
    s.unique = AcceptKeyword("UNIQUE");
    JET_RETURN_IF_ERROR(ExpectKeyword("INDEX"));
    JET_RETURN_IF_ERROR(ExpectName("an index name", &s.name));
    JET_RETURN_IF_ERROR(ExpectKeyword("ON"));
    JET_RETURN_IF_ERROR(ExpectName("a table name", &s.table));
    JET_RETURN_IF_ERROR(ExpectSymbol("("));
    do {
      IndexColumnItem item;
      JET_RETURN_IF_ERROR(ExpectName("a column name", &item.column));
      if (AcceptKeyword("DESC")) item.ascending = false;
      else AcceptKeyword("ASC");
      s.columns.push_back(std::move(item));
    } while (AcceptSymbol(","));
    JET_RETURN_IF_ERROR(ExpectSymbol(")"));
    if (AcceptKeyword("WITH")) {
      do {
        if (AcceptKeyword("PRIMARY")) {
          s.primary = true;
        } else if (AcceptKeyword("DISALLOW")) {
          JET_RETURN_IF_ERROR(ExpectKeyword("NULL"));
          s.disallow_null = true;
        } else if (AcceptKeyword("IGNORE")) {
          JET_RETURN_IF_ERROR(ExpectKeyword("NULL"));
          s.ignore_null = true;
        } else {
          return Error("expected PRIMARY, DISALLOW NULL or IGNORE NULL");
        }
      } while (PeekKeyword("PRIMARY") || PeekKeyword("DISALLOW") || PeekKeyword("IGNORE"));
    }
    *statement = std::move(s);
    return Status::Ok();
  }

  Status ParseDropIndex(Statement* statement) {
    DropIndexStatement s;
    Advance();  // DROP
    JET_RETURN_IF_ERROR(ExpectKeyword("INDEX"));
    JET_RETURN_IF_ERROR(ExpectName("an index name", &s.name));
    JET_RETURN_IF_ERROR(ExpectKeyword("ON"));
    JET_RETURN_IF_ERROR(ExpectName("a table name", &s.table));
    *statement = std::move(s);
    return Status::Ok();
  }

  Status ParseCreateTable(CreateTableStatement* s) {
    Advance();  // CREATE
    JET_RETURN_IF_ERROR(ExpectKeyword("TABLE"));
    JET_RETURN_IF_ERROR(ExpectName("a table name", &s->table));
    JET_RETURN_IF_ERROR(ExpectSymbol("("));
    do {
      if (PeekKeyword("CONSTRAINT") || PeekKeyword("PRIMARY") || PeekKeyword("FOREIGN")) {
        JET_RETURN_IF_ERROR(ParseTableConstraint(s));
      } else {
        JET_RETURN_IF_ERROR(ParseColumnDesign(s));
      }
    } while (AcceptSymbol(","));
    JET_RETURN_IF_ERROR(ExpectSymbol(")"));
    if (s->columns.empty()) return Status::InvalidArgument("a table needs at least one column");
    return Status::Ok();
  }

  // ALTER TABLE table ADD [COLUMN] column type [(n)] [NOT NULL]
  // ALTER TABLE table ADD CONSTRAINT name FOREIGN KEY ...
  Status ParseAlterTable(Statement* statement) {
    Advance();  // ALTER
    JET_RETURN_IF_ERROR(ExpectKeyword("TABLE"));
    std::string table;
    JET_RETURN_IF_ERROR(ExpectName("a table name", &table));
    if (!PeekKeyword("ADD")) {
      if (PeekKeyword("DROP") || PeekKeyword("ALTER"))
        return Status::NotSupported("ALTER TABLE runs ADD COLUMN and ADD CONSTRAINT ... FOREIGN KEY only");
      return Error("expected ADD");
    }
    Advance();
    if (PeekKeyword("CONSTRAINT") || PeekKeyword("FOREIGN") || PeekKeyword("PRIMARY")) {
      CreateTableStatement holder;
      JET_RETURN_IF_ERROR(ParseTableConstraint(&holder));
      if (holder.foreign_keys.empty())
        return Status::NotSupported("ALTER TABLE ADD CONSTRAINT makes relationships only; a primary key is made by "
                                    "CREATE INDEX ... WITH PRIMARY");
      AlterTableAddForeignKeyStatement s;
      s.table = std::move(table);
      s.foreign_key = std::move(holder.foreign_keys[0]);
      *statement = std::move(s);
      return Status::Ok();
    }
    AcceptKeyword("COLUMN");
    CreateTableStatement holder;
    JET_RETURN_IF_ERROR(ParseColumnDesign(&holder));
    if (!holder.primary_key.empty()) return Status::NotSupported("ALTER TABLE ADD COLUMN cannot add a primary key");
    if (!holder.foreign_keys.empty())
      return Status::NotSupported("ALTER TABLE ADD COLUMN cannot add a relationship; add it with ADD CONSTRAINT");
    AlterTableAddColumnStatement s;
    s.table = std::move(table);
    s.column = std::move(holder.columns[0]);
    *statement = std::move(s);
    return Status::Ok();
  }

  // [CONSTRAINT name] PRIMARY KEY (columns)
  // CONSTRAINT name FOREIGN KEY (columns) REFERENCES ...
  Status ParseTableConstraint(CreateTableStatement* s) {
    std::string name;
    if (AcceptKeyword("CONSTRAINT")) JET_RETURN_IF_ERROR(ExpectName("a constraint name", &name));
    if (AcceptKeyword("FOREIGN")) {
      JET_RETURN_IF_ERROR(ExpectKeyword("KEY"));
      ForeignKey key;
      key.name = std::move(name);
      JET_RETURN_IF_ERROR(ExpectSymbol("("));
      JET_RETURN_IF_ERROR(ParseNameList("a column name", &key.columns));
      JET_RETURN_IF_ERROR(ExpectSymbol(")"));
      JET_RETURN_IF_ERROR(ParseReferences(&key));
      s->foreign_keys.push_back(std::move(key));
      return Status::Ok();
    }
    JET_RETURN_IF_ERROR(ExpectKeyword("PRIMARY"));
    JET_RETURN_IF_ERROR(ExpectKeyword("KEY"));
    JET_RETURN_IF_ERROR(ExpectSymbol("("));
    if (!s->primary_key.empty()) return Error("a table has only one primary key");
    JET_RETURN_IF_ERROR(ParseNameList("a column name", &s->primary_key));
    return ExpectSymbol(")");
  }

  // REFERENCES parent [(columns)] [ON UPDATE action] [ON DELETE action];
  // `key` has its name and columns already.
  Status ParseReferences(ForeignKey* key) {
    if (key->name.empty())
      return Error("a relationship needs a name: CONSTRAINT name FOREIGN KEY ... or CONSTRAINT name REFERENCES ...");
    JET_RETURN_IF_ERROR(ExpectKeyword("REFERENCES"));
    JET_RETURN_IF_ERROR(ExpectName("a table name", &key->parent));
    if (AcceptSymbol("(")) {
      JET_RETURN_IF_ERROR(ParseNameList("a column name", &key->parent_columns));
      JET_RETURN_IF_ERROR(ExpectSymbol(")"));
    }
    while (PeekKeyword("ON")) {
      Advance();
      bool* cascade = nullptr;
      if (AcceptKeyword("UPDATE")) cascade = &key->cascade_update;
      else if (AcceptKeyword("DELETE")) cascade = &key->cascade_delete;
      else return Error("expected UPDATE or DELETE after ON");
      if (AcceptKeyword("CASCADE")) {
        *cascade = true;
      } else if (AcceptKeyword("NO")) {
        JET_RETURN_IF_ERROR(ExpectKeyword("ACTION"));
        *cascade = false;
      } else if (PeekKeyword("SET")) {
        return Status::NotSupported("ON UPDATE / ON DELETE SET NULL: this engine makes cascading and plain "
                                    "relationships only");
      } else {
        return Error("expected CASCADE or NO ACTION");
      }
    }
    return Status::Ok();
  }

  // DECIMAL [(precision [, scale])]: 1..28 digits, 0..precision of them
  // after the point.
  Status ParsePrecisionAndScale(ColumnDesign* column) {
    if (!AcceptSymbol("(")) return Status::Ok();
    int precision = 0, scale = 0;
    if (!AcceptSmallNumber(&precision) || precision < 1 || precision > 28)
      return Error("a Decimal's precision is a number from 1 to 28");
    if (AcceptSymbol(",") && (!AcceptSmallNumber(&scale) || scale > precision))
      return Error("a Decimal's scale is a number from 0 to its precision");
    JET_RETURN_IF_ERROR(ExpectSymbol(")"));
    column->precision = static_cast<std::uint8_t>(precision);
    column->scale = static_cast<std::uint8_t>(scale);
    return Status::Ok();
  }

  // A whole number token of at most a few digits.
  bool AcceptSmallNumber(int* out) {
    const Token& n = Peek();
    if (n.kind != TokenKind::kNumber || n.text.size() > 4 ||
        std::from_chars(n.text.data(), n.text.data() + n.text.size(), *out).ptr != n.text.data() + n.text.size())
      return false;
    Advance();
    return true;
  }

  Status ParseColumnDesign(CreateTableStatement* s) {
    ColumnDesign column;
    JET_RETURN_IF_ERROR(ExpectName("a column name", &column.name));
    const Token& type_token = Peek();
    const TypeName* type = nullptr;
    if (type_token.kind == TokenKind::kIdentifier)
      for (const TypeName& t : kTypeNames)
        if (EqualsIgnoreCase(type_token.text, std::string(t.name))) type = &t;
    if (!type) return Error("expected a column type");
    Advance();
    column.type = type->type;
    column.autonumber = type->autonumber;
    if (column.type == ColumnType::kText) {
      column.text_length = 255;
      if (AcceptSymbol("(")) {
        const Token& n = Peek();
        int length = 0;
        if (n.kind != TokenKind::kNumber ||
            std::from_chars(n.text.data(), n.text.data() + n.text.size(), length).ptr !=
                n.text.data() + n.text.size() ||
            length < 1 || length > 255)
          return Error("a text length is a number from 1 to 255");
        Advance();
        column.text_length = static_cast<std::uint16_t>(length);
        JET_RETURN_IF_ERROR(ExpectSymbol(")"));
      }
    }
    if (column.type == ColumnType::kNumeric) JET_RETURN_IF_ERROR(ParsePrecisionAndScale(&column));
    for (;;) {
      if (AcceptKeyword("NOT")) {
        JET_RETURN_IF_ERROR(ExpectKeyword("NULL"));
        column.not_null = true;
      } else if (AcceptKeyword("NULL")) {
        column.not_null = false;
      } else if (AcceptKeyword("DEFAULT")) {
        // Kept as written: it becomes the column's DefaultValue property.
        const std::size_t start = Peek().offset;
        JET_RETURN_IF_ERROR(ParseLiteral(&column.default_value));
        const std::size_t end = Peek().kind == TokenKind::kEnd ? sql_.size() : Peek().offset;
        column.default_text = std::string(sql_.substr(start, end - start));
        while (!column.default_text.empty() && column.default_text.back() == ' ') column.default_text.pop_back();
      } else if (PeekKeyword("REFERENCES") || (PeekKeyword("CONSTRAINT") && PeekKeyword("REFERENCES", 2))) {
        ForeignKey key;
        if (AcceptKeyword("CONSTRAINT")) JET_RETURN_IF_ERROR(ExpectName("a constraint name", &key.name));
        key.columns = {column.name};
        JET_RETURN_IF_ERROR(ParseReferences(&key));
        s->foreign_keys.push_back(std::move(key));
      } else if (PeekKeyword("PRIMARY") || (PeekKeyword("CONSTRAINT") && PeekKeyword("PRIMARY", 2))) {
        if (AcceptKeyword("CONSTRAINT")) {
          std::string ignored_name;
          JET_RETURN_IF_ERROR(ExpectName("a constraint name", &ignored_name));
        }
        Advance();  // PRIMARY
        JET_RETURN_IF_ERROR(ExpectKeyword("KEY"));
        if (!s->primary_key.empty()) return Error("a table has only one primary key");
        s->primary_key.push_back(column.name);
      } else {
        break;
      }
    }
    s->columns.push_back(std::move(column));
    return Status::Ok();
  }

  // A value of INSERT or UPDATE: a literal standing alone, as the program
  // writes them, or else an expression.
  Status ParseValue(Literal* literal) {
    const std::size_t start = pos_;
    const bool alone = ParseLiteral(literal).ok() && (PeekSymbol(",") || PeekSymbol(")") || PeekSymbol(";") ||
                                                      PeekKeyword("WHERE") || Peek().kind == TokenKind::kEnd);
    if (alone) return Status::Ok();
    pos_ = start;
    *literal = Literal{};
    literal->offset = Peek().offset;
    return ParseExpr(&literal->expr);
  }

  static const Expr* FindColumn(const Expr* e) {
    if (!e) return nullptr;
    if (e->kind == ExprKind::kColumn) return e;
    for (const ExprPtr& arg : e->args)
      if (const Expr* found = FindColumn(arg.get())) return found;
    if (const Expr* found = FindColumn(e->left.get())) return found;
    return FindColumn(e->right.get());
  }

  // literal: 'text' | [+|-] number | #date# | TRUE | FALSE | NULL
  Status ParseLiteral(Literal* literal) {
    const Token& t = Peek();
    literal->offset = t.offset;
    if (t.kind == TokenKind::kString) {
      literal->value = Advance().text;
    } else if (t.kind == TokenKind::kNumber ||
               (t.kind == TokenKind::kSymbol && (t.text == "-" || t.text == "+") &&
                Peek(1).kind == TokenKind::kNumber)) {
      std::string digits;
      if (t.kind == TokenKind::kSymbol) {
        if (Advance().text == "-") digits = "-";
      }
      digits += Advance().text;
      literal->number_text = digits;
      literal->value = NumberValue(digits);
    } else if (t.kind == TokenKind::kDate) {
      DateTime date;
      if (!ParseDateTimeText(t.text, &date)) return Error("malformed date literal #" + t.text + "#");
      Advance();
      literal->value = date;
      literal->is_date = true;
    } else if (AcceptKeyword("TRUE")) {
      literal->value = true;
    } else if (AcceptKeyword("FALSE")) {
      literal->value = false;
    } else if (AcceptKeyword("NULL")) {
      literal->value = std::monostate{};
    } else {
      return Error("expected a value");
    }
    return Status::Ok();
  }

  Status ParseExpr(ExprPtr* out) { return ParseOr(out); }

  Status ParseBinaryChain(ExprKind kind, std::string_view keyword,
                          Status (Parser::*operand)(ExprPtr*), ExprPtr* out) {
    ExprPtr left;
    JET_RETURN_IF_ERROR((this->*operand)(&left));
    while (PeekKeyword(keyword)) {
      JET_RETURN_IF_ERROR(Count());
      auto node = std::make_unique<Expr>();
      node->offset = Advance().offset;
      node->kind = kind;
      node->left = std::move(left);
      JET_RETURN_IF_ERROR((this->*operand)(&node->right));
      left = std::move(node);
    }
    *out = std::move(left);
    return Status::Ok();
  }
  Status ParseOr(ExprPtr* out) { return ParseBinaryChain(ExprKind::kOr, "OR", &Parser::ParseAnd, out); }
  Status ParseAnd(ExprPtr* out) { return ParseBinaryChain(ExprKind::kAnd, "AND", &Parser::ParseNot, out); }

  Status ParseNot(ExprPtr* out) {
    JET_RETURN_IF_ERROR(Enter());
    const Status status = ParseNotInner(out);
    --depth_;
    return status;
  }
  Status ParseNotInner(ExprPtr* out) {
    if (PeekKeyword("NOT")) {
      auto node = std::make_unique<Expr>();
      node->offset = Advance().offset;
      node->kind = ExprKind::kNot;
      JET_RETURN_IF_ERROR(ParseNot(&node->left));
      *out = std::move(node);
      return Status::Ok();
    }
    return ParsePredicate(out);
  }

  std::unique_ptr<Expr> NewNode(ExprKind kind, std::size_t offset) {
    auto node = std::make_unique<Expr>();
    node->kind = kind;
    node->offset = offset;
    return node;
  }

  // predicate: concat [compare concat | [NOT] LIKE concat | IS [NOT] NULL |
  //            [NOT] BETWEEN concat AND concat | [NOT] IN (expr, ...)]
  bool StartsWithOperator() const {
    static constexpr std::string_view kSymbols[] = {"=", "<>", "<", "<=", ">", ">="};
    for (std::string_view symbol : kSymbols)
      if (PeekSymbol(symbol)) return true;
    return PeekKeyword("LIKE") || PeekKeyword("BETWEEN") || PeekKeyword("IN") || PeekKeyword("IS") ||
           (PeekKeyword("NOT") && (PeekKeyword("LIKE", 1) || PeekKeyword("BETWEEN", 1) || PeekKeyword("IN", 1)));
  }

  Status ParsePredicate(ExprPtr* out) {
    ExprPtr left;
    if (implicit_column_ && StartsWithOperator()) {
      left = NewNode(ExprKind::kColumn, Peek().offset);
      left->column = *implicit_column_;
    } else {
      JET_RETURN_IF_ERROR(ParseConcat(&left));
    }
    const std::size_t offset = Peek().offset;
    static constexpr std::pair<std::string_view, CompareOp> kOps[] = {
        {"=", CompareOp::kEqual},     {"<>", CompareOp::kNotEqual},
        {"<", CompareOp::kLess},      {"<=", CompareOp::kLessEqual},
        {">", CompareOp::kGreater},   {">=", CompareOp::kGreaterEqual}};
    for (const auto& [symbol, op] : kOps) {
      if (AcceptSymbol(symbol)) {
        auto node = NewNode(ExprKind::kCompare, offset);
        node->op = op;
        node->left = std::move(left);
        JET_RETURN_IF_ERROR(ParseConcat(&node->right));
        *out = std::move(node);
        return Status::Ok();
      }
    }
    if (AcceptKeyword("IS")) {
      auto node = NewNode(ExprKind::kIsNull, offset);
      node->negated = AcceptKeyword("NOT");
      JET_RETURN_IF_ERROR(ExpectKeyword("NULL"));
      node->left = std::move(left);
      *out = std::move(node);
      return Status::Ok();
    }
    const bool negated = PeekKeyword("NOT") && (PeekKeyword("LIKE", 1) || PeekKeyword("BETWEEN", 1) || PeekKeyword("IN", 1));
    if (negated) Advance();
    if (AcceptKeyword("LIKE")) {
      auto node = NewNode(ExprKind::kLike, offset);
      node->negated = negated;
      node->left = std::move(left);
      JET_RETURN_IF_ERROR(ParseConcat(&node->right));
      *out = std::move(node);
      return Status::Ok();
    }
    if (AcceptKeyword("BETWEEN")) {
      auto node = NewNode(ExprKind::kBetween, offset);
      node->negated = negated;
      node->left = std::move(left);
      node->args.resize(2);
      JET_RETURN_IF_ERROR(ParseConcat(&node->args[0]));
      JET_RETURN_IF_ERROR(ExpectKeyword("AND"));
      JET_RETURN_IF_ERROR(ParseConcat(&node->args[1]));
      *out = std::move(node);
      return Status::Ok();
    }
    if (AcceptKeyword("IN")) {
      auto node = NewNode(ExprKind::kIn, offset);
      node->negated = negated;
      node->left = std::move(left);
      JET_RETURN_IF_ERROR(ExpectSymbol("("));
      do {
        ExprPtr item;
        JET_RETURN_IF_ERROR(ParseExpr(&item));
        node->args.push_back(std::move(item));
        JET_RETURN_IF_ERROR(Count());
      } while (AcceptSymbol(","));
      JET_RETURN_IF_ERROR(ExpectSymbol(")"));
      *out = std::move(node);
      return Status::Ok();
    }
    *out = std::move(left);
    return Status::Ok();
  }

  // Binary operators from the loosest: & then + - then Mod then \ then * /.
  struct Operator {
    std::string_view text;
    bool keyword;
    ExprKind kind;
    ArithmeticOp op;
  };
  Status ParseOperatorChain(const Operator* ops, std::size_t count, Status (Parser::*operand)(ExprPtr*),
                            ExprPtr* out) {
    ExprPtr left;
    JET_RETURN_IF_ERROR((this->*operand)(&left));
    for (;;) {
      const Operator* found = nullptr;
      for (std::size_t i = 0; i < count && !found; ++i)
        if (ops[i].keyword ? PeekKeyword(ops[i].text) : PeekSymbol(ops[i].text)) found = &ops[i];
      if (!found) break;
      JET_RETURN_IF_ERROR(Count());
      auto node = NewNode(found->kind, Advance().offset);
      node->arithmetic = found->op;
      node->left = std::move(left);
      JET_RETURN_IF_ERROR((this->*operand)(&node->right));
      left = std::move(node);
    }
    *out = std::move(left);
    return Status::Ok();
  }
  Status ParseConcat(ExprPtr* out) {
    static constexpr Operator kOps[] = {{"&", false, ExprKind::kConcat, ArithmeticOp::kAdd}};
    return ParseOperatorChain(kOps, 1, &Parser::ParseAdditive, out);
  }
  Status ParseAdditive(ExprPtr* out) {
    static constexpr Operator kOps[] = {{"+", false, ExprKind::kArithmetic, ArithmeticOp::kAdd},
                                        {"-", false, ExprKind::kArithmetic, ArithmeticOp::kSubtract}};
    return ParseOperatorChain(kOps, 2, &Parser::ParseModulo, out);
  }
  Status ParseModulo(ExprPtr* out) {
    static constexpr Operator kOps[] = {{"MOD", true, ExprKind::kArithmetic, ArithmeticOp::kModulo}};
    return ParseOperatorChain(kOps, 1, &Parser::ParseIntegerDivision, out);
  }
  Status ParseIntegerDivision(ExprPtr* out) {
    static constexpr Operator kOps[] = {{"\\", false, ExprKind::kArithmetic, ArithmeticOp::kIntegerDivide}};
    return ParseOperatorChain(kOps, 1, &Parser::ParseMultiplicative, out);
  }
  Status ParseMultiplicative(ExprPtr* out) {
    static constexpr Operator kOps[] = {{"*", false, ExprKind::kArithmetic, ArithmeticOp::kMultiply},
                                        {"/", false, ExprKind::kArithmetic, ArithmeticOp::kDivide}};
    return ParseOperatorChain(kOps, 2, &Parser::ParseUnary, out);
  }

  // [- | +] unary | power.  A minus binds looser than ^ (-2^2 is -4); a
  // sign before a number alone makes a signed literal, kept exact.
  Status ParseUnary(ExprPtr* out) {
    if (!PeekSymbol("-") && !PeekSymbol("+")) return ParsePower(out);
    JET_RETURN_IF_ERROR(Enter());
    const Status status = ParseUnaryInner(out);
    --depth_;
    return status;
  }
  Status ParseUnaryInner(ExprPtr* out) {
    if (!PeekSymbol("-") && !PeekSymbol("+")) return ParsePower(out);
    const bool signed_number = Peek(1).kind == TokenKind::kNumber &&
                               !(Peek(2).kind == TokenKind::kSymbol && Peek(2).text == "^");
    if (signed_number) {
      auto node = NewNode(ExprKind::kLiteral, Peek().offset);
      Literal literal;
      JET_RETURN_IF_ERROR(ParseLiteral(&literal));
      node->value = std::move(literal.value);
      node->number_text = std::move(literal.number_text);
      *out = std::move(node);
      return Status::Ok();
    }
    const Token& sign = Advance();
    if (sign.text == "+") return ParseUnary(out);
    auto node = NewNode(ExprKind::kNegate, sign.offset);
    JET_RETURN_IF_ERROR(ParseUnary(&node->left));
    *out = std::move(node);
    return Status::Ok();
  }

  Status ParsePower(ExprPtr* out) {
    ExprPtr left;
    JET_RETURN_IF_ERROR(ParseOperand(&left));
    while (PeekSymbol("^")) {
      JET_RETURN_IF_ERROR(Count());
      auto node = NewNode(ExprKind::kArithmetic, Advance().offset);
      node->arithmetic = ArithmeticOp::kPower;
      node->left = std::move(left);
      if (PeekSymbol("-") || PeekSymbol("+")) {
        JET_RETURN_IF_ERROR(ParseUnary(&node->right));  // 2^-1
      } else {
        JET_RETURN_IF_ERROR(ParseOperand(&node->right));
      }
      left = std::move(node);
    }
    *out = std::move(left);
    return Status::Ok();
  }

  bool PeekName(std::size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == TokenKind::kBracketIdentifier || (t.kind == TokenKind::kIdentifier && !IsReserved(t.text));
  }

  // operand: (expr) | function(args) | [table.]column | literal
  Status ParseOperand(ExprPtr* out) {
    const std::size_t offset = Peek().offset;
    if (AcceptSymbol("(")) {
      JET_RETURN_IF_ERROR(ParseExpr(out));
      return ExpectSymbol(")");
    }
    const Token& t = Peek();
    const bool call = t.kind == TokenKind::kIdentifier && Peek(1).kind == TokenKind::kSymbol && Peek(1).text == "(" &&
                      (!IsReserved(t.text) || EqualsIgnoreCase(t.text, "LEFT") || EqualsIgnoreCase(t.text, "RIGHT"));
    if (call) return ParseCall(out);
    if (PeekName()) {
      auto node = NewNode(ExprKind::kColumn, offset);
      node->column = Advance().text;
      if (PeekSymbol(".") && PeekName(1)) {
        Advance();
        node->table = std::move(node->column);
        node->column = Advance().text;
      }
      *out = std::move(node);
      return Status::Ok();
    }
    auto node = NewNode(ExprKind::kLiteral, offset);
    Literal literal;
    JET_RETURN_IF_ERROR(ParseLiteral(&literal));
    node->value = std::move(literal.value);
    node->number_text = std::move(literal.number_text);
    *out = std::move(node);
    return Status::Ok();
  }

  Status ParseCall(ExprPtr* out) {
    JET_RETURN_IF_ERROR(Count());
    const Token& name = Advance();
    auto node = NewNode(IsAggregateName(name.text) ? ExprKind::kAggregate : ExprKind::kCall, name.offset);
    node->name = name.text;
    Advance();  // (
    if (node->kind == ExprKind::kAggregate && AcceptSymbol("*")) {
      if (!EqualsIgnoreCase(node->name, "COUNT")) return Error("only COUNT takes *");
      JET_RETURN_IF_ERROR(ExpectSymbol(")"));
      *out = std::move(node);
      return Status::Ok();
    }
    if (!AcceptSymbol(")")) {
      do {
        ExprPtr arg;
        JET_RETURN_IF_ERROR(ParseExpr(&arg));
        node->args.push_back(std::move(arg));
      } while (AcceptSymbol(","));
      JET_RETURN_IF_ERROR(ExpectSymbol(")"));
    }
    *out = std::move(node);
    return Status::Ok();
  }

  // Jet refuses overly complex queries too; the limits keep the recursive
  // parser, evaluator and tree destructor far from the stack's end.
  static constexpr int kMaxDepth = 100;
  static constexpr int kMaxNodes = 2000;
  Status Enter() {
    if (++depth_ > kMaxDepth || ++nodes_ > kMaxNodes) return Error("expression too complex");
    return Status::Ok();
  }
  Status Count() {
    if (++nodes_ > kMaxNodes) return Error("expression too complex");
    return Status::Ok();
  }

  std::vector<Token> tokens_;
  std::string_view sql_;  // the statement the tokens come from
  std::size_t pos_ = 0;
  const std::string* implicit_column_ = nullptr;  // a column rule's column
  int depth_ = 0;  // nesting of NOT, signs and parentheses being parsed
  int nodes_ = 0;  // expression nodes made so far
};

}  // namespace

Value NumberValue(const std::string& digits) {
  const char* begin = digits.data();
  const char* end = begin + digits.size();
  std::int64_t integer = 0;
  if (digits.find_first_of(".eE") == std::string::npos) {
    auto [ptr, ec] = std::from_chars(begin, end, integer);
    if (ec == std::errc() && ptr == end) return integer;
  }
  double real = 0;
  std::from_chars(begin, end, real);
  return real;
}

Status Parse(std::string_view sql, Statement* statement) {
  std::vector<Token> tokens;
  JET_RETURN_IF_ERROR(Tokenize(sql, &tokens));
  Parser parser(std::move(tokens), sql);
  return parser.ParseStatement(statement);
}

Status ParseColumnRule(std::string_view text, const std::string& column, ExprPtr* expr) {
  std::vector<Token> tokens;
  JET_RETURN_IF_ERROR(Tokenize(text, &tokens));
  Parser parser(std::move(tokens), text);
  return parser.ParseRule(column, expr);
}

Status ParseExpression(std::string_view text, ExprPtr* expr) {
  std::vector<Token> tokens;
  JET_RETURN_IF_ERROR(Tokenize(text, &tokens));
  // A default value as Access may keep it: "=Date()".
  if (tokens.size() > 1 && tokens[0].kind == TokenKind::kSymbol && tokens[0].text == "=") tokens.erase(tokens.begin());
  Parser parser(std::move(tokens), text);
  return parser.ParseWholeExpression(expr);
}

}  // namespace jet::sql
