#pragma once

#include <QCollator>
#include <QStringList>

// The order in which persons are listed, shared by the main window and the tool: as people
// expect an address book to sort, without regard to case or accents in the user's language,
// and keys that differ only there in a fixed order.
namespace KeyOrder {

[[nodiscard]] QCollator addressBookCollator();
void sortKeys(QStringList &keys, const QCollator &collator);

} // namespace KeyOrder
