// The program's SQL functions on PostgreSQL: created in the survey's schema
// with it. StDev, StDevP, UCase, LCase, Int and Sqr are the server's own
// under other names (the dialect renames them); the others are here, with
// the same results the survey file's functions give.

#include "database/engine/pg_connection.h"

namespace korvel::engine {

// Changes whenever the definitions below change: an open survey whose
// schema carries another version gets them again.
const char* const kPgFunctionsVersion = "korvel functions 3";

const char* pg_function_definitions() {
    return R"SQL(
CREATE OR REPLACE FUNCTION korvel_cstr(x text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION korvel_cstr(x bigint) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT x::text $$;
CREATE OR REPLACE FUNCTION korvel_cstr(x double precision) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN x = trunc(x) AND abs(x) < 1e15 THEN trunc(x)::bigint::text ELSE x::text END $$;

CREATE OR REPLACE FUNCTION korvel_date_text(x text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION korvel_date_text(t double precision) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
           WHEN s = 0 THEN to_char(d, 'DD/MM/YYYY')
           WHEN d = date '1899-12-30' THEN to_char(make_interval(secs => s), 'HH24:MI:SS')
           ELSE to_char(d, 'DD/MM/YYYY') || ' ' || to_char(make_interval(secs => s), 'HH24:MI:SS')
         END
  FROM (SELECT date '1899-12-30' + (trunc(t)::integer + CASE WHEN r >= 86400 THEN 1 ELSE 0 END) AS d,
               CASE WHEN r >= 86400 THEN r - 86400 ELSE r END AS s
        FROM (SELECT round(abs(t - trunc(t))::numeric * 86400)::integer AS r) q) p $$;

CREATE OR REPLACE FUNCTION val(x text) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(substring(translate(x, E' \t', '')
                            FROM '^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?')::double precision,
                  0) $$;
CREATE OR REPLACE FUNCTION val(x double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION val(x bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;

CREATE OR REPLACE FUNCTION korvel_number(x text) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN btrim(x) ~ '^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$'
              THEN btrim(x)::double precision ELSE 0 END $$;
CREATE OR REPLACE FUNCTION cdbl(x double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION cdbl(x bigint) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT x::double precision $$;
CREATE OR REPLACE FUNCTION cdbl(x text) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT korvel_number(x) $$;
CREATE OR REPLACE FUNCTION clng(x double precision) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT round(x)::bigint $$;
CREATE OR REPLACE FUNCTION clng(x bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION clng(x text) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT round(korvel_number(x))::bigint $$;

CREATE SEQUENCE IF NOT EXISTS korvel_ids_block MINVALUE 0 START 0;
CREATE SEQUENCE IF NOT EXISTS korvel_ids_reading MINVALUE 0 START 0;
CREATE SEQUENCE IF NOT EXISTS korvel_ids_line MINVALUE 0 START 0;
CREATE SEQUENCE IF NOT EXISTS korvel_ids_file MINVALUE 0 START 0;
CREATE SEQUENCE IF NOT EXISTS korvel_ids_processing MINVALUE 0 START 0;
CREATE SEQUENCE IF NOT EXISTS korvel_ids_location MINVALUE 0 START 0;
CREATE SEQUENCE IF NOT EXISTS korvel_ids_header MINVALUE 0 START 0;
CREATE SEQUENCE IF NOT EXISTS korvel_ids_header_channel MINVALUE 0 START 0;

-- New IDs of a table's rows: n IDs in one run above both what the table
-- holds (floor) and every run handed out before, committed or not, so that
-- imports at the same time never take the same ID. A sequence per table
-- keeps the last ID handed out; the advisory lock makes reading and moving
-- it one step, which setval is not.
CREATE OR REPLACE FUNCTION korvel_take_ids(series text, floor bigint, n bigint) RETURNS bigint
LANGUAGE plpgsql AS $$
DECLARE
  lock_key bigint := hashtext(current_schema() || '.' || series);
  last bigint;
BEGIN
  PERFORM pg_advisory_lock(lock_key);
  EXECUTE format('SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END FROM %I', series) INTO last;
  last := greatest(last, floor, 0);
  PERFORM setval(format('%I', series)::regclass, last + n, true);
  PERFORM pg_advisory_unlock(lock_key);
  RETURN last + 1;
END $$;
-- Gives back the IDs of a run after the last one used, when no run was
-- handed out after it.
CREATE OR REPLACE FUNCTION korvel_give_back_ids(series text, last_used bigint, run_end bigint) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  lock_key bigint := hashtext(current_schema() || '.' || series);
  last bigint;
BEGIN
  PERFORM pg_advisory_lock(lock_key);
  EXECUTE format('SELECT last_value FROM %I', series) INTO last;
  IF last = run_end THEN
    PERFORM setval(format('%I', series)::regclass, greatest(last_used, 0), true);
  END IF;
  PERFORM pg_advisory_unlock(lock_key);
END $$;

CREATE OR REPLACE FUNCTION "left"(x text, n bigint) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT pg_catalog.left(coalesce(x, ''), greatest(n, 0)::integer) $$;
CREATE OR REPLACE FUNCTION "right"(x text, n bigint) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT pg_catalog.right(coalesce(x, ''), greatest(n, 0)::integer) $$;
CREATE OR REPLACE FUNCTION mid(x text, s bigint) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT substr(coalesce(x, ''), greatest(s, 1)::integer) $$;
CREATE OR REPLACE FUNCTION mid(x text, s bigint, n bigint) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT substr(coalesce(x, ''), greatest(s, 1)::integer, greatest(n, 0)::integer) $$;
)SQL";
}

}  // namespace korvel::engine
