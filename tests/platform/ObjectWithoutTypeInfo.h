#pragma once

#include <QObject>

#include <memory>

namespace lumenfly::test {

// An object of a class built without type information, as the web engine builds its own. The
// undefined behaviour sanitizer finds no type behind its virtual table and stops a program that
// calls a member of it through a QObject pointer; made and deleted in a file built that way.
struct DeleteWithoutTypeInfo {
    void operator()(QObject* object) const;
};
using ObjectWithoutTypeInfo = std::unique_ptr<QObject, DeleteWithoutTypeInfo>;

ObjectWithoutTypeInfo makeObjectWithoutTypeInfo();

} // namespace lumenfly::test
