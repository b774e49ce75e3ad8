#pragma once

#include <QCollator>
#include <QStringList>

// The order in which persons are listed, shared by the main window and the tool: as people
// expect an address book to sort, without regard to case or accents in the user's language,
// and keys that differ only there in a fixed order.
namespace KeyOrder {

[[nodiscard]] QCollator addressBookCollator();

// Sorts keys "last, first" by the last name first, then by the first name, each as `collator`
// collates: the ", " between them ranks below every character, so "Weiß, Åsa" comes before
// "Weiß-Zwi, Karl". Keys that collate equal keep the order of their code points.
void sortKeys(QStringList &keys, const QCollator &collator);
// The same order as the positions of `keys`; equal keys keep their order.
[[nodiscard]] QList<qsizetype> sortedOrder(const QStringList &keys, const QCollator &collator);

} // namespace KeyOrder
