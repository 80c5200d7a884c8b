/*
 * Turns a QJsonValue into indented JSON text by recursion. write() handles each value type and
 * carries the key path of the value it is on: "" at the top, "grid.x" for a nested object, and
 * "list[]" for every element of "list". That path lets the KeyOrder callback put each object's
 * known keys first. Strings go through stringText and numbers through numberText, and orderedJson
 * ends the text with a newline.
 */
#include "job/json_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace job {

namespace {

// Control characters, quotes and backslashes escaped; the rest as UTF-8 (a
// whole string converted at once, so surrogate pairs stay together).
QByteArray stringText(const QString &s)
{
    // plain collects runs of ordinary characters. It is converted to UTF-8 before each escape and
    // once at the end, so a surrogate pair is never split across two conversions.
    QByteArray out = "\"";
    QString plain;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        // Every character from 0x20 up, apart from the quote and the backslash, passes through
        // unescaped. That includes non-ASCII characters, which are written as UTF-8.
        if (u >= 0x20 && u != '"' && u != '\\') {
            plain += c;
            continue;
        }
        out += plain.toUtf8();
        plain.clear();
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        }
    }
    out += plain.toUtf8();
    out += '"';
    return out;
}

QByteArray numberText(double d)
{
    // Whole numbers as integers; others as the shortest text that reads back
    // as the same double.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        // For example, 3.0 is written "3" and 2.5 is written "2.5". Whole numbers of 1e15 or more
        // take the 'g' form.
        return QByteArray::number(static_cast<qlonglong>(d));
    }
    return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void write(QByteArray &out, const QJsonValue &v, const QString &path, const KeyOrder &order,
           int depth)
{
    // Members sit one level deeper than their bracket, and the closing bracket sits at the
    // opening's level. At depth 0 members get four spaces and the final brace gets none.
    const QByteArray indent(4 * (depth + 1), ' ');
    const QByteArray closing(4 * depth, ' ');
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        return;
    case QJsonValue::Bool:
        out += v.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double:
        out += numberText(v.toDouble());
        return;
    case QJsonValue::String:
        out += stringText(v.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        // Empty arrays and objects stay on one line as [] and {}.
        if (a.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (int i = 0; i < a.size(); ++i) {
            out += indent;
            // All elements share one path with "[]" appended, so every row of "list" is ordered by
            // the same "list[]" key list.
            write(out, a[i], path + QStringLiteral("[]"), order, depth + 1);
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        out += closing + "]";
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        if (o.isEmpty()) {
            out += "{}";
            return;
        }
        QStringList keys;
        // Known keys the object lacks are skipped. The rest follow in o.keys() order, which
        // QJsonObject gives sorted by name.
        for (const QString &k : order(path)) {
            if (o.contains(k)) {
                keys << k;
            }
        }
        for (const QString &k : o.keys()) {
            if (!keys.contains(k)) {
                keys << k;
            }
        }
        out += "{\n";
        for (int i = 0; i < keys.size(); ++i) {
            out += indent + stringText(keys[i]) + ": ";
            // For example, key "x" inside "grid" gets the path "grid.x", and a top-level "grid"
            // gets just "grid".
            const QString child = path.isEmpty() ? keys[i] : path + QLatin1Char('.') + keys[i];
            write(out, o.value(keys[i]), child, order, depth + 1);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += closing + "}";
        return;
    }
    }
}

} // namespace

QByteArray orderedJson(const QJsonValue &value, const KeyOrder &order)
{
    QByteArray out;
    write(out, value, QString(), order, 0);
    out += '\n';
    return out;
}

} // namespace job
