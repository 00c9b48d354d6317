#pragma once

#include "PanelModule.h"

#include <QObject>

// The module's entry: makes the panel and the server manager for a store.
class PanelPlugin final : public QObject, public PanelModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZentrovaPanelModule_iid)
    Q_INTERFACES(PanelModule)

public:
    [[nodiscard]] std::unique_ptr<PanelViews> createViews(AppState& state,
                                                          CoffeeManager& coffee) override;
};
