#pragma once

// Layout of a book file. Every integer is little-endian, signed 16-bit, two's complement.
// Every text field is a fixed-width run of Windows-1252 bytes: no length prefix, no terminator.
//
// A book is a 194-byte header at offset 0 followed by person slots of 1320 bytes each. Slots
// are 1325 bytes apart: the five bytes after each slot belong to no field and are never read.

#include <QtGlobal>

namespace BookFormat {

struct Field {
    int offset;
    int size;
    [[nodiscard]] constexpr int end() const { return offset + size; }
};

constexpr Field after(Field previous, int size) { return {previous.end(), size}; }

// Header
constexpr Field PersonCount{0, 2};
constexpr Field ShowPostal = after(PersonCount, 2);
constexpr Field ShowEmail = after(ShowPostal, 2);
constexpr Field ShowTelephone = after(ShowEmail, 2);
constexpr Field ShowUserDef1 = after(ShowTelephone, 2);
constexpr Field ShowUserDef2 = after(ShowUserDef1, 2);
constexpr Field ShowUserDef3 = after(ShowUserDef2, 2);
constexpr Field UserDef1Caption = after(ShowUserDef3, 60);
constexpr Field UserDef2Caption = after(UserDef1Caption, 60);
constexpr Field UserDef3Caption = after(UserDef2Caption, 60);
constexpr int HeaderSize = 194;
static_assert(UserDef3Caption.end() == HeaderSize);

constexpr int CaptionWidth = 60;

// Person record, offsets within its slot
constexpr Field FullName{0, 240};
constexpr Field LastName = after(FullName, 120);
constexpr Field FirstName = after(LastName, 120);
constexpr Field Postal = after(FirstName, 240);
constexpr Field Email = after(Postal, 120);
constexpr Field Telephone = after(Email, 120);
constexpr Field UserDef1 = after(Telephone, 120);
constexpr Field UserDef2 = after(UserDef1, 120);
constexpr Field UserDef3 = after(UserDef2, 120);
constexpr int RecordSize = 1320;
static_assert(UserDef3.end() == RecordSize);

constexpr int SlotStride = 1325;
static_assert(SlotStride - RecordSize == 5);

// The count is a signed 16-bit number, so no book holds more persons than this.
constexpr int MaxPersons = 32767;

// Byte offset of slot k, counted from 1. 64-bit so that no slot number can overflow it.
constexpr qint64 RecordPosition(int k)
{
    return HeaderSize + qint64(k - 1) * SlotStride;
}
static_assert(RecordPosition(1) == 194);
static_assert(RecordPosition(26) == 33319);

// How many whole slots a file of `size` bytes holds; the last needs no bytes after it.
constexpr qint64 SlotsHeld(qint64 size)
{
    return size < RecordPosition(1) + RecordSize ? 0 : (size - HeaderSize + (SlotStride - RecordSize)) / SlotStride;
}
static_assert(SlotsHeld(RecordPosition(25) + RecordSize) == 25);
static_assert(SlotsHeld(RecordPosition(25) + RecordSize - 1) == 24);

} // namespace BookFormat
