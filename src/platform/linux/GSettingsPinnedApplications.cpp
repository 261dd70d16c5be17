#include "platform/linux/GSettingsPinnedApplications.h"

// GIO's headers name a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace lumenfly {

namespace {

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaRelease {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct VariantRelease {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

PValue converted(GVariant* value)
{
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
        return {};
    gsize count = 0;
    std::unique_ptr<const gchar*, decltype(&g_free)> strings(g_variant_get_strv(value, &count), &g_free);
    PValue::Array items;
    items.reserve(count);
    for (gsize index = 0; index < count; ++index)
        items.emplace_back(QString::fromUtf8(strings.get()[index]));
    return items;
}

} // namespace

GSettingsPinnedApplications::GSettingsPinnedApplications(QString schemaID, QString keyName)
    : schemaID(std::move(schemaID))
    , keyName(std::move(keyName))
{
}

std::optional<PValue> GSettingsPinnedApplications::setting() const
{
    // Looked up first: making settings of a schema that is not installed aborts the process.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    const QByteArray schemaName = schemaID.toUtf8();
    const QByteArray keyText = keyName.toUtf8();
    const std::unique_ptr<GSettingsSchema, SchemaRelease> found(g_settings_schema_source_lookup(source, schemaName.constData(), TRUE));
    if (!found || !g_settings_schema_has_key(found.get(), keyText.constData()))
        return std::nullopt;
    const std::unique_ptr<GSettings, GObjectRelease> settings(g_settings_new_full(found.get(), nullptr, nullptr));
    const std::unique_ptr<GVariant, VariantRelease> value(g_settings_get_value(settings.get(), keyText.constData()));
    if (!value)
        return std::nullopt;
    return converted(value.get());
}

} // namespace lumenfly
