/*
 * Feeds SQL texts to the parser and compares what it built, written out as a one-line dump, or the
 * error it raised, with an expected string. Two large tables go through RunCases, which hands each
 * text to ParseToDump and so pins both the parsed structure and the exact error wording. The later
 * tests mostly drive a FakeQueryStatement by hand, in the order SetText, ParseNext, inspection, to
 * reach what a single dump does not show: scripts of several statements, parameter counts, error
 * fields and column texts. The last one passes true as ParseToDump's second argument to confine
 * table names. The tests share no variables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/tests/sql_statement_fixture.h"

namespace dorvik::marl {
namespace {

using testing::ParseToDump;

// The rows hold pointers to string literals, which live as long as the program, so a Case can be
// copied freely. Long outcomes are split over several literals that the compiler joins without
// adding anything between them. A space wanted at such a seam has to stand inside the quotes, as
// at the end of "table2[/data/db|b b] ", or the comparison fails.
struct Case {
  // Backslashes are doubled for C++, so dir\\result reaches the parser as dir\result. Letters
  // beyond ASCII are written as hex escapes, and such an escape swallows every hex digit after it:
  // "\xC3\x84rger" works because r is not one. A name that went on with a letter from a to f would
  // need the literal split at that point.
  const char* text;
  // A dump starts with the kind of statement, followed by flags and then its parts.
  // table1[/data/db|t t] reads as position in the text, directory, table, correlation name; the
  // correlation name repeats the table name if none was given. In col[a as b!] the ! shows that
  // the text supplied the result name: SELECT a b yields b!, while plain SELECT a yields col[a as
  // a]. Conditions are written operator first, as in (= col:a ?). The separator " || " stands
  // between the queries of one statement, such as union members, sub-selects and the source of an
  // INSERT.
  const char* outcome;  // the dump of every query, or "error 11949: " and the message
};

// Turns each row into one check. The expected strings hold no reference to other rows, so a new
// row can go wherever it reads best.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The comparison is exact, down to the two spaces in "VALUES or SELECT  keyword expected", so
    // rewording a parser message means changing its rows too. EXPECT_EQ lets the remaining rows
    // run after a mismatch. Since it reports this line for each failing row, the SQL text is
    // appended to tell which one failed.
    EXPECT_EQ(ParseToDump(c.text), c.outcome) << "text: " << c.text;
  }
}

// A keyword standing where a name is allowed is taken as that name, which decides the symbol an
// error quotes. In SELECT FROM t, FROM becomes a column and t its result name, so the missing FROM
// is noticed at the end of the text, quoted as ''. SELECT TOP 10 * fails at '10' because TOP has
// become a column; the TOP clause belongs at the end, after ORDER BY. SELECT a INTO FROM t fails
// at 't' because FROM has become the target table.
TEST(SqlParserTest, SelectStatements) {
  // ON conditions and WHERE are merged into one tree with AND, the ON parts first. For a RIGHT
  // JOIN b the dump lists table2 before table1: the numbers follow the text, the order follows the
  // join. In a union a trailing ORDER BY moves to the first query, whereas TOP 5 stays with the
  // member it follows. selects-all needs a star as the only column: * and t.* set it, but "*, a"
  // and COUNT(*) do not. Parameters are accepted in WHERE and refused in HAVING.
  RunCases({
      {"SELECT *, a FROM t", "SELECT col[* as ] col[a as a] table1[/data/db|t t]"},
      {"SELECT t.* FROM t", "SELECT selects-all col[t.* as ] table1[/data/db|t t]"},
      {"select * from customer",
       "SELECT selects-all col[* as ] table1[/data/db|customer customer]"},
      {"SELECT [From] FROM [Order]", "SELECT col[From as From] table1[/data/db|Order Order]"},
      {"SELECT * FROM a, b",
       "SELECT multi selects-all col[* as ] table1[/data/db|a a] table2[/data/db|b b]"},
      {"SELECT * FROM a a1, b a1",
       "error 11949: Duplicate table correlation name 'a1' found in source tables"},
      // Correlation names follow the name rule: letters beyond ASCII match in any case.
      {"SELECT * FROM a \xC3\x84rger, b \xC3\xA4rger",
       "error 11949: Duplicate table correlation name '\xC3\xA4rger' found in source tables"},
      {"SELECT * FROM (a JOIN b ON a.x = b.x) JOIN c ON b.y = c.y",
       "SELECT multi cond selects-all col[* as ] table1[/data/db|a a] table2[/data/db|b b] "
       "table3[/data/db|c c] where=(AND (= col:a.x col:b.x) (= col:b.y col:c.y)) marks==:1,=:1"},
      {"SELECT * FROM ((a JOIN b ON a.x = b.x) JOIN c ON b.y = c.y)",
       "error 11949: Mismatched join parentheses"},
      {"SELECT * FROM a RIGHT JOIN b ON a.x = b.x",
       "SELECT multi cond selects-all col[* as ] table2[/data/db|b b] table1[/data/db|a a] "
       "where=(= col:a.x col:b.x) marks==:3"},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND a.y > 1 WHERE a.z = 2",
       "SELECT multi cond selects-all col[* as ] table1[/data/db|a a] table2[/data/db|b b] "
       "where=(AND (AND (= col:a.x col:b.x) (> col:a.y integer:1)) (= col:a.z integer:2)) "
       "marks=AND:0,=:2,>:0"},
      {"SELECT * FROM a JOIN b ON a.x = b.x FULL JOIN c ON b.y = c.y",
       "error 11949: Full outer joins are currently not supported in Marl SQL SELECT statements"},
      {"SELECT * FROM a FULL JOIN b ON a.x = b.x",
       "error 11949: Full outer joins are currently not supported in Marl SQL SELECT statements"},
      {"SELECT * FROM a INNER b",
       "error 11949: JOIN keyword expected after INNER keyword, instead found 'b'"},
      {"SELECT * FROM a LEFT b",
       "error 11949: JOIN keyword expected after LEFT or OUTER keyword, instead found 'b'"},
      {"SELECT * FROM a JOIN b bb a.x = b.x",
       "error 11949: ON keyword expected in JOIN clause, instead found 'a'"},
      {"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
       "error 11949: You cannot use an ORDER BY clause within a UNIONed query"},
      {"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1",
       "SELECT union live orderby col[a as a] table1[/data/db|t t] order[1] || SELECT union-member "
       "live col[a as a] table1[/data/db|u u]"},
      {"SELECT a FROM t UNION ALL (SELECT a FROM u) UNION SELECT b FROM v TOP 5",
       "SELECT union-all live col[a as a] table1[/data/db|t t] || SELECT paren union-member union "
       "live col[a as a] table1[/data/db|u u] || SELECT union-member live top=5 col[b as b] "
       "table1[/data/db|v v]"},
      {"SELECT SUM(SUM(x)) FROM t", "error 11949: Aggregate functions cannot be nested"},
      {"SELECT SUM(COUNT(x)) FROM t", "error 11949: Aggregate functions cannot be nested"},
      {"SELECT SUM(x) + 1 FROM t",
       "error 11949: Aggregate functions cannot be used within expressions"},
      {"SELECT SUM(x * 2) FROM t",
       "SELECT computed col[ agg1 expr=SUM(x * 2) as ] table1[/data/db|t t]"},
      {"SELECT COUNT(*) AS n FROM t", "SELECT col[* agg6 as n!] table1[/data/db|t t]"},
      {"SELECT AVG(t.price), MAX(qty) FROM t",
       "SELECT avg col[t.price agg5 as ] col[qty agg4 as ] table1[/data/db|t t]"},
      {"SELECT a b FROM t", "SELECT col[a as b!] table1[/data/db|t t]"},
      {"SELECT a AS t.b FROM t", "SELECT col[a as b!] table1[/data/db|t t]"},
      {"SELECT a AS 1 FROM t",
       "error 11949: Symbol or string expected after AS keyword, instead found '1'"},
      {"SELECT a AS t.? FROM t",
       "error 11949: Symbol or string expected after table correlation name, instead found '?'"},
      {"SELECT * FROM t ORDER BY a TOP 10",
       "SELECT orderby selects-all top=10 col[* as ] table1[/data/db|t t] order[a]"},
      {"SELECT TOP 10 * FROM t", "error 11949: FROM keyword expected, instead found '10'"},
      {"SELECT * FROM t;", "SELECT selects-all col[* as ] table1[/data/db|t t]"},
      {"SELECT * FROM t WHERE",
       "error 11949: Unknown or unexpected symbol '' found in WHERE or JOIN clause"},
      {"SELECT * FROM t x y", "error 11949: End of SELECT statement expected, instead found 'y'"},
      {"SELECT * FROM t WHERE a = ?",
       "SELECT cond selects-all col[* as ] table1[/data/db|t t] where=(= col:a ?)"},
      {"SELECT a FROM t GROUP BY a HAVING SUM(b) > ?",
       "error 11949: Parameters are not allowed in HAVING clause"},
      {"SELECT DISTINCT t.a, 2 FROM t GROUP BY t.a, 2 HAVING COUNT(b) > 1 ORDER BY t.a DESC, 2 ASC "
       "NOCASE",
       "SELECT distinct computed having orderby nocase groupby col[t.a as a] col[ expr=2 as ] "
       "table1[/data/db|t t] having=(> COUNT(col:b) integer:1) group[t.a] group[2] order[t.a desc] "
       "order[2]"},
      {"SELECT * FROM t GROUP a",
       "error 11949: BY keyword expected after GROUP keyword, instead found 'a'"},
      {"SELECT * FROM t GROUP BY ?",
       "error 11949: Column name or column number expected in GROUP BY clause, instead found '?'"},
      {"SELECT * FROM t ORDER a",
       "error 11949: BY keyword expected after ORDER keyword, instead found 'a'"},
      {"SELECT * FROM t ORDER BY a TOP x",
       "error 11949: Integer value expected after TOP keyword, instead found 'x'"},
      {"SELECT * FROM t WITH LOCKS LANGUAGE 'ANSI Standard' SORT Default ENCRYPTED WITH secret "
       "NOJOINOPTIMIZE",
       "SELECT nojoinoptimize selects-all locks encrypted=secret language=0 sort=0 col[* as ] "
       "table1[/data/db|t t]"},
      {"SELECT * FROM t WITH x",
       "error 11949: LOCKS keyword expected after WITH keyword, instead found 'x'"},
      {"SELECT * FROM t LANGUAGE Klingon",
       "error 11949: Invalid language constant 'Klingon' specified after LANGUAGE keyword"},
      {"SELECT * FROM t LANGUAGE 'ANSI Standard' SORT Stroke",
       "error 11949: Invalid sort constant 'Stroke' specified after SORT keyword"},
      {"SELECT * FROM t ENCRYPTED secret",
       "error 11949: WITH keyword expected after ENCRYPTED keyword, instead found 'secret'"},
      {"SELECT * FROM t ENCRYPTED WITH ''",
       "SELECT selects-all not-encrypted= col[* as ] table1[/data/db|t t]"},
      {"SELECT a INTO result FROM t", "SELECT target=result col[a as a] table1[/data/db|t t]"},
      {"SELECT a INTO dir\\result FROM t",
       "SELECT target=dir\\result col[a as a] table1[/data/db|t t]"},
      {"SELECT a INTO MEMORY '' FROM t", "SELECT memory-target col[a as a] table1[/data/db|t t]"},
      {"SELECT a INTO MEMORY r FROM t",
       "SELECT memory-target target=r col[a as a] table1[/data/db|t t]"},
      {"SELECT a INTO FROM t", "error 11949: FROM keyword expected, instead found 't'"},
      {"SELECT a FROM t UNION SELECT a INTO r FROM u",
       "error 11949: The INTO clause can only be used with the master query"},
      {"(SELECT * FROM t)", "SELECT paren selects-all col[* as ] table1[/data/db|t t]"},
      {"(SELECT * FROM t",
       "error 11949: Right parentheses expected after SELECT statement, instead found ''"},
      {"(UPDATE t SET a = 1)", "error 11949: SELECT keyword expected, instead found 'UPDATE'"},
      {"SELECT * FROM t WHERE a IN (SELECT b FROM u WHERE c = ?) AND d = ?",
       "SELECT cond selects-all col[* as ] table1[/data/db|t t] where=(AND (IN-SELECT col:a "
       "select) (= col:d ?)) || SELECT sub-select cond col[b as b] table1[/data/db|u u] where=(= "
       "col:c ?)"},
      {"SELECT * FROM t WHERE a IN (SELECT b FROM u WHERE c =)",
       "error 11949: Unknown or unexpected symbol ')' found in WHERE or JOIN clause"},
      {"SELECT * FROM MEMORY t, 'c:\\data\\customer.dat' c, parts\\old",
       "SELECT multi selects-all col[* as ] table1[Memory|t t memory] table2[c:/data|customer c] "
       "table3[parts|old old]"},
      {"SELECT * FROM MEMORY",
       "error 11949: Table name expected after FROM keyword, instead found ''"},
      {"SELECT * FROM", "error 11949: Table name expected after FROM keyword, instead found ''"},
      {"SELECT * FROM t AS",
       "error 11949: Symbol or string expected after AS keyword, instead found ''"},
      {"SELECT FROM t", "error 11949: FROM keyword expected, instead found ''"},
      {"DELET FROM u",
       "error 11949: SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, "
       "instead found 'DELET'"},
  });
}

// Keywords can turn into names here as well. UPDATE SET a = 1 takes SET as the table and a as its
// correlation name, so the error quotes '='. INSERT INTO VALUES (1) takes VALUES as the table and
// (1) as its column list, then runs out of text. MEMORY before a parenthesis stays a modifier, so
// the table name is reported missing. For UPDATE with FROM, the first source must agree with the
// target in table, correlation name and MEMORY; 'customer.dat' agrees with customer because the
// extension is dropped.
TEST(SqlParserTest, OtherStatements) {
  // In def[Name:1/0/31 ...] the last number for a CHAR column is the declared length plus one:
  // CHAR(30) gives 31 and CHAR(20) gives 21. Table options such as LAST AUTOINC stand inside the
  // column parentheses, and a comma before DESCRIPTION is an error. Stop words and space
  // characters are constant expressions: #45 || '+' joins '-' and '+', dumped as +- and thus not
  // in text order, while a column or a ? is refused. In ALTER TABLE each change after a comma
  // needs its own verb, so "ADD a INTEGER, b INTEGER" fails at 'b'.
  RunCases({
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS 12 SPACE CHARS #45 || '+')",
       "CREATE TABLE target=t stopwords=12 space=+- def[a:6/0/4] textkey[(a)]"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS b)",
       "error 11949: Internal error: Column 'b' specified illegally"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS ?)",
       "error 11949: Parameters are not allowed in stop words"},
      {"INSERT INTO customer VALUES (1, 'A')",
       "INSERT live table1[/data/db|customer customer] field[*] value[1 integer:1] value['A' "
       "string:'A']"},
      {"INSERT INTO customer (No, Name) VALUES (?, ?)",
       "INSERT live table1[/data/db|customer customer] field[No] field[Name] value[? ?] value[? "
       "?]"},
      {"INSERT INTO customer ('No', \"Last Name\") VALUES (1, 2)",
       "INSERT live table1[/data/db|customer customer] field[No quoted] field[Last Name quoted] "
       "value[1 integer:1] value[2 integer:2]"},
      {"INSERT INTO archive SELECT * FROM customer WHERE No > 10 COMMIT INTERVAL 100",
       "INSERT has-source live interval=100 table1[/data/db|archive archive] field[*] || SELECT "
       "insert-source live cond selects-all col[* as ] table1[/data/db|customer customer] where=(> "
       "col:No integer:10)"},
      {"INSERT INTO archive (SELECT * FROM customer)",
       "INSERT has-source live table1[/data/db|archive archive] field[*] || SELECT insert-source "
       "live selects-all col[* as ] table1[/data/db|customer customer]"},
      {"INSERT INTO archive (SELECT * FROM customer",
       "error 11949: Right parentheses expected after SELECT statement, instead found ''"},
      {"INSERT INTO archive a SELECT x FROM customer c NOAUTOINC COMMIT FLUSH",
       "INSERT has-source live noautoinc flush table1[/data/db|archive a] field[*] || SELECT "
       "insert-source live col[x as x] table1[/data/db|customer c]"},
      {"INSERT customer VALUES (1)",
       "error 11949: INTO keyword expected, instead found 'customer'"},
      {"INSERT INTO customer (a) 1",
       "error 11949: VALUES or SELECT  keyword expected, instead found '1'"},
      {"INSERT INTO VALUES (1)",
       "error 11949: VALUES or SELECT  keyword expected, instead found ''"},
      {"INSERT INTO MEMORY (1)",
       "error 11949: Table name expected after INTO keyword, instead found '('"},
      {"INSERT INTO customer VALUES 1",
       "error 11949: Left parentheses expected after VALUES keyword, instead found '1'"},
      {"INSERT INTO customer VALUES (1",
       "error 11949: Right parentheses expected after list of values, instead found ''"},
      {"INSERT INTO customer (a VALUES (1)",
       "error 11949: Right parentheses expected after list of table columns, instead found "
       "'VALUES'"},
      {"INSERT INTO customer VALUES (1) COMMIT",
       "error 11949: INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found "
       "''"},
      {"INSERT INTO customer VALUES (1) COMMIT INTERVAL x",
       "error 11949: Integer value expected after INTERVAL keyword, instead found 'x'"},
      {"INSERT INTO customer SELECT a INTO r FROM t",
       "error 11949: The INTO clause can only be used with the master query"},
      {"UPDATE customer c SET Name = 'X' FROM customer c JOIN orders o ON c.No = o.No",
       "UPDATE live multi cond table1[/data/db|customer c] table2[/data/db|orders o] field[Name] "
       "value['X' string:'X'] where=(= col:c.No col:o.No) marks==:1"},
      {"UPDATE customer SET Name = 'X' FROM orders",
       "error 11949: The first source table specified in FROM clause must match the table being "
       "updated in the UPDATE statement"},
      {"UPDATE customer c SET Name = 'X' FROM customer d",
       "error 11949: The first source table specified in FROM clause must match the table being "
       "updated in the UPDATE statement"},
      {"UPDATE customer SET Name = 'X' FROM MEMORY customer",
       "error 11949: The first source table specified in FROM clause must match the table being "
       "updated in the UPDATE statement"},
      {"UPDATE customer SET Name = 'X' FROM 'customer.dat', orders o WHERE o.No = customer.No",
       "UPDATE live multi cond table1[/data/db|customer customer] table2[/data/db|orders o] "
       "field[Name] value['X' string:'X'] where=(= col:o.No col:customer.No)"},
      {"UPDATE customer SET Name 'X'",
       "error 11949: Assignment (=) operator expected after column name, instead found 'X'"},
      {"UPDATE t SET \"Last Name\" = 'x', b = ? WHERE a = 1 NOAUTOINC COMMIT INTERVAL 5 FLUSH "
       "NOJOINOPTIMIZE",
       "UPDATE live nojoinoptimize cond noautoinc flush interval=5 table1[/data/db|t t] field[Last "
       "Name quoted] field[b] value['x' string:'x'] value[? ?] where=(= col:a integer:1)"},
      {"UPDATE customer Name = 'X'", "error 11949: SET keyword expected, instead found '='"},
      {"UPDATE SET a = 1", "error 11949: SET keyword expected, instead found '='"},
      {"DELETE customer", "error 11949: FROM keyword expected, instead found 'customer'"},
      {"DELETE FROM customer c WHERE c.No = 1 COMMIT FLUSH NOJOINOPTIMIZE",
       "DELETE live nojoinoptimize cond flush table1[/data/db|customer c] where=(= col:c.No "
       "integer:1)"},
      {"DELETE FROM customer JOIN orders ON customer.No = orders.No",
       "DELETE live multi cond table1[/data/db|customer customer] table2[/data/db|orders orders] "
       "where=(= col:customer.No col:orders.No) marks==:1"},
      {"CREATE TABLE IF NOT EXISTS t (No AUTOINC, Name CHAR(30) NOT NULL DEFAULT 'x', PRIMARY KEY "
       "(No) COMPRESS FULL DESCRIPTION 'Test' LAST AUTOINC 100)",
       "CREATE TABLE if-not-exists target=t description=Test lastautoinc=100 def[No:6/29/4] "
       "def[Name:1/0/31 notnull default=x] key[(No) compress3]"},
      {"CREATE TABLE IF NOT EXISTS t (No AUTOINC, Name CHAR(30) NOT NULL DEFAULT 'x', PRIMARY KEY "
       "(No) COMPRESS FULL, DESCRIPTION 'Test' LAST AUTOINC 100)",
       "error 11949: Right parentheses expected after CREATE TABLE statement, instead found ','"},
      {"CREATE TABLE t (a INTEGER DESCRIPTION 'first' NOT NULL DEFAULT 1 MIN 0 MAXIMUM 9 CHARCASE "
       "UPPER, b NUMERIC(10,2), CONSTRAINT pk UNIQUE DESC NOCASE PRIMARY KEY (a, \"b\") TEXT INDEX "
       "(b) STOP WORDS 'a an the' SPACE CHARS ' -' INCLUDE CHARS 'xyz' BLOB BLOCK SIZE 1024 "
       "LANGUAGE 'ANSI Standard' ENCRYPTED WITH 'pw' USER MINOR VERSION 3 USER MAJOR VERSION 2 "
       "LAST AUTOINC -5)",
       "CREATE TABLE target=t encrypted=pw language=0 blobblock=1024 major=2 minor=3 "
       "lastautoinc=-5 stopwords=a,an,the space= - include=xyz def[a:6/0/4 notnull default=1 min=0 "
       "max=9 description=first charcase2] def[b:8/0/34.2] key[(a,b) unique desc nocase] "
       "textkey[(b)]"},
      {"CREATE TABLE t (a INTEGER) LAST AUTOINC 'x'",
       "error 11949: End of CREATE TABLE statement expected, instead found 'LAST'"},
      {"CREATE TABLE t (a INTEGER LAST AUTOINC 'x')",
       "error 11949: Integer constant expected after AUTOINC keyword, instead found 'x'"},
      {"CREATE TABLE t (a)",
       "error 11949: SQL data type keyword expected, instead found ')' in table column"},
      {"CREATE TABLE t (a CHAR(300))",
       "error 11949: Length argument must be an integer greater than 0 and less than or equal to "
       "250 in table column"},
      {"CREATE TABLE t a INTEGER",
       "error 11949: Left parentheses expected before list of table columns, instead found 'a'"},
      {"CREATE TABLE (a INTEGER)",
       "error 11949: Table name expected after CREATE TABLE keywords, instead found '('"},
      {"CREATE TABLE MEMORY (a INTEGER)",
       "error 11949: Table name expected after CREATE TABLE keywords, instead found '('"},
      {"CREATE TABLE IF EXISTS t (a INTEGER)",
       "error 11949: NOT keyword expected after IF keyword, instead found 'EXISTS'"},
      {"CREATE TABLE IF NOT t (a INTEGER)",
       "error 11949: EXISTS keyword expected after NOT keyword, instead found 't'"},
      {"CREATE TABLE t (a INTEGER CHARCASE MIXED)",
       "error 11949: UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead "
       "found 'MIXED'"},
      {"CREATE TABLE t (a INTEGER NOT 1)",
       "error 11949: NULL keyword expected after NOT keyword, instead found '1'"},
      {"CREATE TABLE t (a INTEGER PRIMARY (a))",
       "error 11949: KEY keyword expected after PRIMARY keyword, instead found '('"},
      {"CREATE TABLE t (a INTEGER CONSTRAINT pk KEY (a))",
       "error 11949: PRIMARY keyword expected, instead found 'KEY'"},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY (a) COMPRESS SOME)",
       "error 11949: FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, "
       "instead found 'SOME'"},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY a)",
       "error 11949: Left parentheses expected, instead found 'a'"},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY (a)",
       "error 11949: Right parentheses expected after CREATE TABLE statement, instead found ''"},
      {"CREATE TABLE t (a INTEGER TEXT (a))",
       "error 11949: INDEX keyword expected after TEXT keyword, instead found '('"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX a)",
       "error 11949: Left parentheses expected after TEXTINDEX keyword, instead found 'a'"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP a)",
       "error 11949: WORDS keyword expected after STOP keyword, instead found 'a'"},
      {"CREATE TABLE t (a INTEGER BLOB SIZE 1)",
       "error 11949: BLOCK keyword expected after BLOB keyword, instead found 'SIZE'"},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK 1)",
       "error 11949: SIZE keyword expected after BLOCK keyword, instead found '1'"},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE x)",
       "error 11949: Integer value expected after SIZE keyword, instead found 'x'"},
      {"CREATE TABLE t (a INTEGER USER x)",
       "error 11949: MAJOR or MINOR keyword expected after USER keyword, instead found 'x'"},
      {"CREATE TABLE t (a INTEGER USER MAJOR 1)",
       "error 11949: VERSION keyword expected after MAJOR keyword, instead found '1'"},
      {"CREATE TABLE t (a INTEGER USER MINOR VERSION x)",
       "error 11949: Integer value expected after VERSION keyword, instead found 'x'"},
      {"CREATE TABLE t (a INTEGER LAST 5)",
       "error 11949: AUTOINC keyword expected after LAST keyword, instead found '5'"},
      {"CREATE TABLE dir\\t (a INTEGER)", "CREATE TABLE target=dir\\t def[a:6/0/4]"},
      {"CREATE UNIQUE NOCASE INDEX ByName ON customer (Name)",
       "CREATE INDEX target=customer key[ByName(Name) unique nocase]"},
      {"CREATE INDEX IF NOT EXISTS ByName ON customer (Name, City) COMPRESS DUPBYTE",
       "CREATE INDEX if-not-exists target=customer key[ByName(Name,City) compress1]"},
      {"CREATE DESC INDEX \"By Name\" ON MEMORY customer ('Name') COMPRESS TRAILBYTE",
       "CREATE INDEX memory-target target=customer key[By Name(Name) desc compress2]"},
      {"CREATE INDEX ByName ON customer (c.Name)",
       "error 11949: Invalid use of table correlation name 'c' specified in indexed columns"},
      {"CREATE INDEX ByName ON customer (Name, c.City)",
       "error 11949: Invalid use of table correlation name 'c' specified in indexed columns"},
      {"CREATE UNIQUE ByName ON customer (Name)",
       "error 11949: INDEX keyword expected, instead found 'ByName'"},
      {"CREATE INDEX ON customer (Name)",
       "error 11949: ON keyword expected after index name, instead found 'customer'"},
      {"CREATE INDEX ByName customer (Name)",
       "error 11949: ON keyword expected after index name, instead found 'customer'"},
      {"CREATE INDEX ByName ON (Name)",
       "error 11949: Table name expected after ON keyword, instead found '('"},
      {"CREATE VIEW v",
       "error 11949: TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword "
       "expected, instead found 'VIEW'"},
      {"ALTER TABLE t ADD COLUMN City CHAR(20) AT 3, REDEFINE Name FullName CHAR(40), DROP Fax, "
       "DROP PRIMARY KEY NOBACKUP",
       "ALTER TABLE nobackup target=t def[City:1/0/21 add at3] def[FullName:1/0/41<-Name redefine] "
       "def[Fax drop] key[() drop]"},
      {"ALTER TABLE t ADD a INTEGER, b INTEGER",
       "error 11949: End of ALTER TABLE statement expected, instead found 'b'"},
      {"ALTER TABLE t REDEFINE a CHAR(10) AT 1 DESCRIPTION 'd' NOT NULL DEFAULT 'x' MIN 'a' MAX "
       "'z' CHARCASE LOWER, ADD CONSTRAINT pk PRIMARY KEY (a) COMPRESS NONE, DROP CONSTRAINT pk "
       "PRIMARY KEY, REDEFINE UNIQUE PRIMARY KEY (a, b) TEXT INDEX (a) DESCRIPTION 'new' ENCRYPTED "
       "WITH '' USER MAJOR VERSION 4 LAST AUTOINC +7 NOBACKUP",
       "ALTER TABLE nobackup target=t not-encrypted= description=new major=4 lastautoinc=7 "
       "def[a:1/0/11 redefine at1 notnull! default=x min=a max=z description=d charcase1] key[(a) "
       "add] key[() drop] key[(a,b) unique redefine] textkey[(a)]"},
      {"ALTER TABLE t ADD b",
       "error 11949: SQL data type keyword expected, instead found '' in table column"},
      {"ALTER TABLE t ADD b INTEGER AT x",
       "error 11949: Integer value expected after AT keyword, instead found 'x'"},
      {"ALTER TABLE t DROP CONSTRAINT pk KEY",
       "error 11949: PRIMARY keyword expected, instead found 'KEY'"},
      {"ALTER TABLE t DROP PRIMARY x",
       "error 11949: KEY keyword expected after PRIMARY keyword, instead found 'x'"},
      {"ALTER TABLE t RENAME a",
       "error 11949: End of ALTER TABLE statement expected, instead found 'RENAME'"},
      {"ALTER t ADD a INTEGER", "error 11949: TABLE keyword expected, instead found 't'"},
      {"DROP INDEX customer.ByName", "DROP INDEX target=customer index=ByName"},
      {"DROP INDEX IF EXISTS MEMORY customer.ByName",
       "DROP INDEX memory-target if-exists target=customer index=ByName"},
      {"DROP INDEX ByName", "DROP INDEX index=ByName"},
      {"DROP INDEX dir\\customer.ByName", "DROP INDEX target=dir\\customer index=ByName"},
      {"DROP INDEX IF customer.ByName",
       "error 11949: EXISTS keyword expected after IF keyword, instead found 'customer'"},
      {"DROP INDEX 1",
       "error 11949: Table name expected after DROP INDEX keywords, instead found '1'"},
      {"DROP TABLE IF EXISTS MEMORY temp", "DROP TABLE memory-target if-exists target=temp"},
      {"DROP TABLE 'c:\\data\\old.dat'", "DROP TABLE target=c:\\data\\old.dat"},
      {"DROP TABLE",
       "error 11949: Table name expected after DROP TABLE keywords, instead found ''"},
      {"DROP VIEW v", "error 11949: TABLE or INDEX keyword expected, instead found 'VIEW'"},
      {"COMMIT WORK FLUSH", "COMMIT flush"},
      {"COMMIT FLUSH WORK", "error 11949: End of COMMIT statement expected, instead found 'WORK'"},
      {"ROLLBACK WORK", "ROLLBACK"},
      {"ROLLBACK TRANSACTION",
       "error 11949: End of ROLLBACK statement expected, instead found 'TRANSACTION'"},
      {"START TRANSACTION;", "START TRANSACTION"},
      {"START WORK", "error 11949: TRANSACTION keyword expected, instead found 'WORK'"},
  });
}

// A text of several statements is parsed one statement at a time; the parser stands after each
// statement's ";".
TEST(SqlParserTest, ScriptsParseOneStatementAtATime) {
  // The list of outcomes also fixes where each statement ends, since a statement that took in too
  // much or too little text would change the number of entries.
  struct Script {
    const char* text;
    // One entry for each ParseNext call. An error can only be the last one, because the loop below
    // stops there.
    std::vector<std::string> outcomes;
  };
  // The second script expects table1 again for its second statement, so nothing of the first may
  // carry over. In the last script a comment before the first INSERT and a line break before the
  // second are skipped, and the closing ";" must not produce a third, empty statement.
  const std::vector<Script> scripts = {
      {"ROLLBACK WORK; START TRANSACTION; COMMIT", {"ROLLBACK", "START TRANSACTION", "COMMIT"}},
      {"SELECT * FROM t; SELECT * FROM u",
       {"SELECT selects-all col[* as ] table1[/data/db|t t]",
        "SELECT selects-all col[* as ] table1[/data/db|u u]"}},
      {"DELETE FROM t; DELET FROM u",
       {"DELETE live table1[/data/db|t t]",
        "error 11949: SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, "
        "instead found 'DELET'"}},
      {"/* note */ INSERT INTO t VALUES (1);\n INSERT INTO t VALUES (2);",
       {"INSERT live table1[/data/db|t t] field[*] value[1 integer:1]",
        "INSERT live table1[/data/db|t t] field[*] value[2 integer:2]"}},
  };
  for (const Script& script : scripts) {
    // One object serves the whole script because it keeps the position between ParseNext calls. A
    // new one for each script keeps a script that ended in an error from affecting the next.
    testing::FakeQueryStatement statement;
    statement.SetText(script.text);
    std::vector<std::string> outcomes;
    // AtEnd has to hold once the last ";" has been consumed. For "... VALUES (2);" the loop
    // therefore runs twice, not three times.
    while (!statement.AtEnd()) {
      // The try block sits inside the loop so that outcomes gathered before an error are kept:
      // "DELETE FROM t; DELET FROM u" must still show the parsed DELETE.
      try {
        statement.ParseNext();
        // The dump has to be taken before the next ParseNext, as the expected outcomes show that a
        // dump covers the latest statement alone.
        outcomes.push_back(testing::DumpStatement(statement));
      } catch (const EMarlEngineError& error) {
        // Builds the same "error 11949: ..." form that the tables above use, so expected strings
        // can be moved between the tests.
        outcomes.push_back("error " + std::to_string(error.ErrorCode) + ": " + error.ErrorMessage);
        // After a failure the position need not be the start of a statement, so going on could
        // yield further errors or never reach the end.
        break;
      }
    }
    // Comparing whole vectors checks the number of statements as well as their order and content.
    EXPECT_EQ(outcomes, script.outcomes) << "script: " << script.text;
  }
}

// Counts run over the whole statement rather than over one query. In the third row one ? stands in
// the ON condition and the other in the sub-select, and both count towards the outer statement's
// 2.
TEST(SqlParserTest, ParametersAreCollectedInTextOrder) {
  struct ParameterCase {
    const char* text;
    size_t count;
  };
  // The temporary vector is the range of the loop itself, so it lives until the loop ends and the
  // reference c stays valid.
  for (const ParameterCase& c : std::vector<ParameterCase>{
           {"SELECT * FROM t WHERE a = ?", 1},
           {"INSERT INTO customer (No, Name) VALUES (?, ?)", 2},
           {"SELECT * FROM t JOIN u ON t.a = ? WHERE t.b IN (SELECT c FROM v WHERE d = ?)", 2},
           {"UPDATE t SET a = ?, b = 1 WHERE c = ?", 2},
       }) {
    // A new statement for each row makes the count start from nothing, so the expected numbers do
    // not depend on the rows before.
    testing::FakeQueryStatement statement;
    statement.SetText(c.text);
    // ParameterCount is read only after this call, since the count expected is that of the parsed
    // text.
    statement.ParseNext();
    EXPECT_EQ(statement.ParameterCount(), c.count) << c.text;
  }
}

// Checks the parts of the exception separately, where the tables above see only code and message
// joined together. The text is chosen so that the failure comes late: t and its correlation name x
// are complete before y turns out to be left over.
TEST(SqlParserTest, ErrorsAreSqlErrorsWithTheMessageOnly) {
  testing::FakeQueryStatement statement;
  statement.SetText("SELECT * FROM t x y");
  try {
    statement.ParseNext();
    // FAIL leaves the test at once, so the checks after the catch block run only if the parser has
    // thrown.
    FAIL() << "no error";
  } catch (const EMarlEngineError& error) {
    // The script outcomes spell this code as a number, 11949, while this line ties a parse error
    // to its constant.
    EXPECT_EQ(error.ErrorCode, MARL_SQLPARSE);
    EXPECT_EQ(error.ErrorMessage, "End of SELECT statement expected, instead found 'y'");
    // A syntax error is not tied to a table, even though t had already been read when it was
    // raised.
    EXPECT_EQ(error.ErrorTableName, "");
    // Only the code is passed in, yet the result contains the text about 'y', so the detail comes
    // from state kept outside the argument. Raising another engine error before this call could
    // change what it returns. The prefix "SQL error - " belongs to this text and not to
    // ErrorMessage.
    EXPECT_EQ(EngineErrorMessage(MARL_SQLPARSE),
              "SQL error - End of SELECT statement expected, instead found 'y'");
  }
  // The statement keeps what was parsed before the error.
  ASSERT_EQ(statement.Queries().size(), 1u);
  EXPECT_EQ(statement.Queries()[0]->SourceTables.size(), 1u);
  // x was stored as the correlation name before the check for the end of the statement failed on
  // y.
  EXPECT_EQ(statement.Queries()[0]->SourceTables[0]->Alias, "x");
}

// Covers the forms a result column can take: an expression with a name, an aggregate over an
// expression, an aggregate over a column, COUNT(*), a plain column, and an expression broken
// across lines.
TEST(SqlParserTest, ResultColumnsKeepTheirTexts) {
  testing::FakeQueryStatement statement;
  statement.SetText("SELECT a || 'x' AS ax, SUM(b * 2), MIN(t.c), COUNT(*), t.d, b\r\n + 1 FROM t");
  // The result is bound as a reference, not copied, so the statement has to stay in scope while
  // the fields are read.
  TDataQuery& query = statement.ParseNext();
  ASSERT_EQ(query.ResultFields.size(), 6u);
  // The text stops before AS: the result name ax is not part of the expression.
  EXPECT_EQ(query.ResultFields[0]->ExpressionText, "a || 'x'");
  EXPECT_TRUE(query.ResultFields[0]->IsExpression);
  // For an aggregate over an expression the text includes the call itself, while the function is
  // also recorded separately in Aggregate.
  EXPECT_EQ(query.ResultFields[1]->ExpressionText, "SUM(b * 2)");
  EXPECT_EQ(query.ResultFields[1]->Aggregate, kAggSum);
  // An aggregate over a single column is split into table and column, just like a plain t.c,
  // instead of being treated as an expression.
  EXPECT_EQ(query.ResultFields[2]->TableName, "t");
  EXPECT_EQ(query.ResultFields[2]->ColumnName, "c");
  // Without AS an aggregate gets no result name, unlike a plain column, which takes its own. The
  // dumps above show this as "as ]" with nothing between.
  EXPECT_TRUE(query.ResultFields[2]->ResultName.empty());
  // The star is stored as if it were a column name; Aggregate is what tells COUNT(*) from a
  // selected *.
  EXPECT_EQ(query.ResultFields[3]->ColumnName, "*");
  EXPECT_EQ(query.ResultFields[3]->Aggregate, kAggCount);
  // A plain column keeps no text; a computed one keeps its source without line breaks.
  EXPECT_EQ(query.ResultFields[4]->ColumnName, "d");
  EXPECT_FALSE(query.ResultFields[4]->IsExpression);
  EXPECT_TRUE(query.ResultFields[4]->ExpressionText.empty());
  // The source reads b, carriage return, line feed, space, + 1. Dropping the two break characters
  // leaves the space that follows them, which gives "b + 1".
  EXPECT_EQ(query.ResultFields[5]->ExpressionText, "b + 1");
  EXPECT_TRUE(query.ResultFields[5]->IsExpression);
  // The star inside COUNT(*) must not be mistaken for a request for all columns.
  EXPECT_FALSE(query.SelectsAll);
}

// A server confines statements to its database directory: table names with a drive, a
// directory or ".." are refused wherever a statement names a table.
TEST(SqlParserTest, ConfinedStatementsRefuseOtherDirectories) {
  struct ConfineCase {
    const char* text;
    const char* outcome;
  };
  // This has to be a std::string: the expected message is built with +, which cannot join two
  // plain character pointers.
  const std::string refused = "error 11949: Table name '";
  const std::string outside = "' names a drive or directory outside the database directory";
  // The rows go through each place that can name a table, including a joined table, an INTO target
  // and the table part of DROP INDEX. A drive alone is enough for refusal, as in 'd:x', and so is
  // a bare '..'.
  for (const ConfineCase& c : std::vector<ConfineCase>{
           {"SELECT * FROM 'c:\\data\\customer.dat'", "c:\\data\\customer.dat"},
           {"SELECT * FROM dir\\t", "dir\\t"},
           {"SELECT * FROM t JOIN '../u' ON t.a = u.a", "..\\u"},
           {"SELECT * FROM '..'", ".."},
           {"SELECT a INTO dir\\r FROM t", "dir\\r"},
           {"INSERT INTO '/etc/x' VALUES (1)", "\\etc\\x"},
           {"UPDATE 'd:x' SET a = 1", "d:x"},
           {"DELETE FROM 'a/b'", "a\\b"},
           {"CREATE TABLE dir\\t (a INTEGER)", "dir\\t"},
           {"ALTER TABLE '../t' DROP a", "../t"},
           {"DROP TABLE 'c:\\data\\old.dat'", "c:\\data\\old.dat"},
           {"CREATE INDEX i ON 'x/t' (a)", "x/t"},
           {"DROP INDEX dir\\customer.ByName", "dir\\customer"},
           {"DROP INDEX '../customer'.ByName", "../customer"},
       }) {
    // For 'd:x' the expected string becomes "error 11949: Table name 'd:x' names a drive or
    // directory outside the database directory".
    EXPECT_EQ(ParseToDump(c.text, true), refused + c.outcome + outside) << c.text;
  }
  // Names that must still pass when confined. A dot alone is no reason to refuse: it may start an
  // extension, as in 'customer.dat', or separate table and index, as in customer.ByName.
  for (const char* text :
       {"SELECT * FROM customer", "SELECT * FROM 'customer.dat' c", "SELECT * FROM MEMORY t",
        "DROP INDEX customer.ByName", "CREATE TABLE t (a INTEGER)", "SELECT a INTO r FROM t"}) {
    // With start position 0, rfind can match only at the very beginning, so npos means that the
    // result does not start with "error". The dumps themselves are left to the tables above.
    EXPECT_EQ(ParseToDump(text, true).rfind("error", 0), std::string::npos) << text;
  }
  // In-process callers keep path names.
  EXPECT_EQ(ParseToDump("SELECT * FROM dir\\t"), "SELECT selects-all col[* as ] table1[dir|t t]");
}

}  // namespace
}  // namespace dorvik::marl
