/*
 * Serves the panel's texts to QML from the text source held in the panel's ports. It follows a new
 * source whenever the ports change, and it bumps `revision` when either the source or the source's
 * language changes.
 */
#include "panel/texts.h"

#include "base/text_format.h"
#include "panel/panel.h"
#include "panel/ports/text_source.h"

namespace ryn {

Texts::Texts(QObject* parent) : QObject(parent)
{
    follow(Panel::ports().texts);
    connect(&Panel::instance(), &Panel::portsChanged, this, [this] {
        follow(Panel::ports().texts);
        bump();
    });
}

QString Texts::lookup(const QString& key) const
{
    // With no source installed, the key itself is returned, so a missing source shows keys instead
    // of failing.
    return source_ ? source_->text(key) : key;
}

QString Texts::format(const QString& key, const QVariantList& values) const
{
    QStringList shown;
    for (const QVariant& value : values)
        shown << value.toString();
    return fillPlaceholders(lookup(key), shown);
}

QString Texts::text(const QString& key)
{
    const TextSource* source = Panel::ports().texts;
    return source ? source->text(key) : key;
}

void Texts::follow(TextSource* source)
{
    // The old source's connection is dropped first so that a replaced source can no longer bump
    // the revision.
    disconnect(languageConnection_);
    source_ = source;
    if (source)
        languageConnection_ = connect(source, &TextSource::languageChanged, this, &Texts::bump);
}

void Texts::bump()
{
    ++revision_;
    emit revisionChanged();
}

} // namespace ryn
