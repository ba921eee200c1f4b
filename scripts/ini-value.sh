# Sourced by the release scripts: reads a value of an install.ini the way
# the program does (src/platform/Profile.cpp). Section and key names match
# without regard to case, only the first section of that name counts, lines
# starting with ';' are passed over, blanks around the value and one pair of
# enclosing quotes are removed.
#
#   ini_value FILE SECTION KEY    prints the value (nothing when it is missing)
ini_value() {
    LC_ALL=C awk -v section="$2" -v key="$3" '
        function trim(s) { gsub(/^[ \t\r]+|[ \t\r]+$/, "", s); return s }
        NR == 1 { sub(/^\357\273\277/, "") }
        { line = trim($0) }
        line ~ /^\[/ {
            if (inside) exit
            name = substr(line, 2); sub(/\].*$/, "", name)
            inside = tolower(trim(name)) == tolower(section)
            next
        }
        !inside || line ~ /^;/ || !index(line, "=") { next }
        tolower(trim(substr(line, 1, index(line, "=") - 1))) == tolower(key) {
            v = trim(substr(line, index(line, "=") + 1)); q = substr(v, 1, 1)
            if (length(v) >= 2 && (q == "\"" || q == "\047") && substr(v, length(v), 1) == q)
                v = substr(v, 2, length(v) - 2)
            print substr(v, 1, 1023); exit
        }' "$1"
}
