pragma Singleton
import QtQml
import Ryn.Panel

// How the panel's views look their texts up: L10n.t("status.online"), L10n.format(key, [values]).
// Every lookup reads the texts' revision, so a binding that shows a text depends on the language
// and is drawn again when it changes.
QtObject {
    function t(key) {
        return Texts.revision >= 0 ? Texts.lookup(key) : key
    }

    function format(key, values) {
        return Texts.revision >= 0 ? Texts.format(key, values) : key
    }

    // A text the application draws up in the language in use when it is read (a failure, a
    // state): read again whenever the language changes.
    function drawn(text) {
        return Texts.revision >= 0 ? text : text
    }
}
