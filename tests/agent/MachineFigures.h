#pragma once

#include <QJsonObject>

// Checks that an agent's document describes this machine: the same host name and memory and
// root file system sizes, and figures that move only as much as a busy machine can move them
// between two readings. Fails the running test otherwise.
void checkDescribesThisMachine(const QJsonObject& document);
