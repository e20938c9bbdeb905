#include "app/panel_ports.h"

namespace ryn {

PanelPorts::PanelPorts(Coordinator& coordinator, const L10n& l10n, UserDefaults& defaults, QObject* parent)
    : QObject(parent), coordinator_(coordinator), legal_(l10n), texts_(l10n), defaults_(defaults)
{
}

PanelPorts::~PanelPorts()
{
    if (Panel::ports().coordinator == &coordinator_)
        Panel::install({});
}

Panel::Ports PanelPorts::ports()
{
    Panel::Ports ports;
    ports.coordinator = &coordinator_;
    ports.legal = &legal_;
    ports.texts = &texts_;
    ports.defaults = &defaults_;
    return ports;
}

} // namespace ryn
