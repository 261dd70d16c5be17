/*
 * Defines the QObject subclass and both creates and deletes it here, so one file's build flags
 * govern all three.
 */
#include "ObjectWithoutTypeInfo.h"

namespace lumenfly::test {

namespace {

class WithoutTypeInfo final : public QObject {};

} // namespace

void DeleteWithoutTypeInfo::operator()(QObject* object) const
{
    delete object;
}

ObjectWithoutTypeInfo makeObjectWithoutTypeInfo()
{
    return ObjectWithoutTypeInfo(new WithoutTypeInfo);
}

} // namespace lumenfly::test
