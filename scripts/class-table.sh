#!/usr/bin/env bash
# Writes the build registry's COM classes as a Markdown table: each class identifier
# with its registered name, the module that serves it and, for file parsers, the
# file extensions the scan hands it. Usage: scripts/class-table.sh <registry.db> <table.md>
set -euo pipefail
db="$1"
table="$2"
part="$table.part"
mkdir -p "$(dirname "$table")"
{
  echo "# Classes of the build's registry"
  echo
  echo "Written by the build from \`registry.db\` (\`scripts/class-table.sh\`): every class a module"
  echo "registers, the module \`KQCoCreateInstance\` loads for it, and the extensions of the file parsers."
  echo
  echo "| class | name | module | extensions |"
  echo "| --- | --- | --- | --- |"
  sqlite3 -batch -noheader -separator ' | ' "$db" <<'SQL'
WITH RECURSIVE p(id, path) AS (
  SELECT id, name FROM keys WHERE parent IS NULL
  UNION ALL SELECT k.id, p.path || '\' || k.name FROM keys k JOIN p ON k.parent = p.id),
classes AS (
  SELECT id, substr(path, 25) AS clsid FROM p
  WHERE substr(path, 1, 25) = 'HKEY_CLASSES_ROOT\CLSID\{' AND instr(substr(path, 25), '\') = 0)
SELECT '| ' || c.clsid,
       coalesce((SELECT CAST(v.data AS TEXT) FROM key_values v WHERE v.key = c.id AND v.name = ''), ''),
       coalesce((SELECT CAST(v.data AS TEXT) FROM key_values v JOIN keys s ON v.key = s.id
                        WHERE s.parent = c.id AND s.folded = 'inprocserver32' AND v.name = ''), ''),
       coalesce((SELECT group_concat(CAST(v.data AS TEXT), ' ') FROM p f JOIN key_values v ON v.key = f.id
                        WHERE substr(f.path, -length(c.clsid) - 14) = '\File Parsers\' || c.clsid
                          AND v.folded = 'extensions'), '') || ' |'
FROM classes c ORDER BY 3, 2, 1;
SQL
} >"$part"
mv "$part" "$table"
