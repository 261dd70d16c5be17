/*
 * Builds the script that makes a page's colour-scheme media rules answer to the panel's look, and
 * the short call that changes that look later. The first installs the function lumenflyFollowLook
 * at document creation; the second calls it in a running page, so both must run in the same world.
 */
#include "widgets/WidgetLook.h"

namespace lumenfly::WidgetLook {

namespace {

// The first media text seen for a rule is kept in written, and later passes start from it, so
// switching twice restores the rule instead of turning it over again. With a dark engine and a
// light panel, a rule for light is rewritten to ask for dark, which the engine answers with yes.
// Load events do not bubble, so the listener captures them.
constexpr char16_t source[] = uR"js(
(function () {
    const engineLooksDark = @ENGINE@;
    let looksDark = @LOOK@;
    const written = new WeakMap();
    const scheme = /prefers-color-scheme\s*:\s*(light|dark)/gi;
    const opposite = function (text) {
        return text.replace(scheme, function (whole, name) {
            return 'prefers-color-scheme: ' + (name.toLowerCase() === 'dark' ? 'light' : 'dark');
        });
    };
    const follow = function (rules) {
        for (const rule of rules) {
            if (typeof CSSMediaRule !== 'undefined' && rule instanceof CSSMediaRule) {
                if (!written.has(rule)) written.set(rule, rule.media.mediaText);
                const text = written.get(rule);
                if (/prefers-color-scheme/i.test(text)) {
                    const wanted = looksDark === engineLooksDark ? text : opposite(text);
                    if (rule.media.mediaText !== wanted) rule.media.mediaText = wanted;
                }
            }
            try {
                if (rule.cssRules) follow(rule.cssRules);
                if (rule.styleSheet) follow(rule.styleSheet.cssRules);
            } catch (error) {
            }
        }
    };
    const followAll = function () {
        for (const sheet of document.styleSheets) {
            try {
                follow(sheet.cssRules);
            } catch (error) {
            }
        }
    };
    globalThis.lumenflyFollowLook = function (isDark) {
        looksDark = isDark;
        followAll();
    };
    // Style sheets come with the document, as their files load and as scripts add them.
    document.addEventListener('DOMContentLoaded', followAll);
    document.addEventListener('load', followAll, true);
    new MutationObserver(followAll).observe(document, { childList: true, subtree: true });
})();
)js";

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QWebEngineScript script(bool engineLooksDark, bool looksDark)
{
    QString code = QString::fromUtf16(source);
    code.replace(QStringLiteral("@ENGINE@"), boolean(engineLooksDark));
    code.replace(QStringLiteral("@LOOK@"), boolean(looksDark));
    QWebEngineScript made;
    made.setName(QStringLiteral("lumenfly-look"));
    made.setSourceCode(code);
    made.setInjectionPoint(QWebEngineScript::DocumentCreation);
    made.setWorldId(world);
    made.setRunsOnSubFrames(false);
    return made;
}

// The engine's look is fixed in the installed script, so only the panel's is passed. Where that
// script has not run, the call does nothing.
QString switchScript(bool looksDark)
{
    return QStringLiteral("globalThis.lumenflyFollowLook && globalThis.lumenflyFollowLook(%1);").arg(boolean(looksDark));
}

} // namespace lumenfly::WidgetLook
