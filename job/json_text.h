#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QStringList>

#include <functional>

namespace job {

// JSON text with the keys of every object in a given order, for files that
// people and scripts read and compare: QJsonDocument sorts keys by name.
// `order(path)` gives the known keys of the object at a key path ("",
// "grid", "list[]" for every row of "list"); they come first in that order,
// the object's other keys after them by name. Indented by four spaces.
using KeyOrder = std::function<QStringList(const QString &path)>;
QByteArray orderedJson(const QJsonValue &value, const KeyOrder &order);

} // namespace job
