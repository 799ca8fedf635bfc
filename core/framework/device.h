// The device framework: every emulated peripheral is served by a host device
// type (one static DeviceType record per configuration keyword), which creates
// a Controller per device line and Units on it. Each unit holds an entry of
// the physical unit table, whose index the board uses to address requests to
// it.
#pragma once
#include <cstdint>

struct DeviceType;
struct Controller;
struct Unit;
struct RequestThread;
struct UnitRequest;  // as the board driver delivers it (core/board)

// Class of the board-side device model; must equal the class the x86
// firmware reports for the line's register part.
using DeviceKind = uint16_t;
constexpr DeviceKind DEVICE_KIND_CHARACTER = 2;
constexpr DeviceKind DEVICE_KIND_DISK = 3;
constexpr DeviceKind DEVICE_KIND_CLOCK = 5;
constexpr DeviceKind DEVICE_KIND_CPU = 7;
constexpr DeviceKind DEVICE_KIND_ODT = 8;
constexpr DeviceKind DEVICE_KIND_TAPE = 9;
constexpr DeviceKind DEVICE_KIND_DOSDEVICE = 10;
constexpr DeviceKind DEVICE_KIND_NETWORK = 11;
constexpr DeviceKind DEVICE_KIND_GPIB = 13;
constexpr DeviceKind DEVICE_KIND_FLATPROM = 14;
constexpr DeviceKind DEVICE_KIND_DR11C = 16;
constexpr DeviceKind DEVICE_KIND_DR11W = 17;
constexpr DeviceKind DEVICE_KIND_DCI1400 = 18;

// Class bits answered by QueryStatus; the unit dialogs and the menu state
// choose units by them.
constexpr uint32_t UNIT_STATUS_DRIVE = 0x01;
constexpr uint32_t UNIT_STATUS_MEMORY = 0x02;
constexpr uint32_t UNIT_STATUS_CHANGEABLE = 0x04;
constexpr uint32_t UNIT_STATUS_DISK = 0x08;
constexpr uint32_t UNIT_STATUS_TAPE = 0x10;
constexpr uint32_t UNIT_STATUS_PRINTER = 0x20;
constexpr uint32_t UNIT_STATUS_CONSOLE = 0x40;

// The pair through which the unit dialogs read and change a unit. Character
// lines and ODT use the character form, disks and tapes the storage form.
// Out-pointers may be null; a returned error text is allocated from the
// local heap and freed by the caller.
using CharQueryStatusOp = uint32_t (*)(Unit* unit, uint32_t* connected, const char** fileName,
                                      uint32_t* openMode);
using CharChangeStatusOp = char* (*)(Unit* unit, uint32_t* connected, const char* fileName,
                                     uint32_t openMode);
using StorageQueryStatusOp = uint32_t (*)(Unit* unit, int32_t* online, const char** fileName,
                                         uint32_t* writeProtect, uint32_t* size,
                                         uint32_t* writeback, uint32_t* rx50Format,
                                         uint32_t* notify);
using StorageChangeStatusOp = char* (*)(Unit* unit, int32_t* online, const char* fileName,
                                        uint32_t writeProtect, uint32_t size, uint32_t writeback,
                                        uint32_t rx50Format, uint32_t notify);

// Either operation may be absent (null); the type's kind tells the form.
struct UnitStatusOps {
  union {
    CharQueryStatusOp character;
    StorageQueryStatusOp storage;
  } QueryStatus;
  union {
    CharChangeStatusOp character;
    StorageChangeStatusOp storage;
  } ChangeStatus;
};

// One static record per configuration keyword. Keywords that share code
// share the operations and are told apart by the record Create receives.
struct DeviceType {
  const char* name;          // the keyword, matched without regard to case
  DeviceKind kind;
  Controller* controllers;   // newest first; empty at start
  // Parses the line's options up to "=" (the reader stays on "="), creates
  // the controller, its units and the private records; returns the unit the
  // line's register part describes.
  Unit* (*Create)(DeviceType* type);
  // After the firmware accepted the unit: host resources, request thread,
  // the type's own threads. May be null.
  void (*Start)(Unit* unit);
  // One request on the unit's request thread; 0 for codes not its own (the
  // result is not used). May be null.
  uint32_t (*Request)(Unit* unit, UnitRequest* request);
  void (*Reset)(Controller* controller);  // bus reset; may be null
  // At exit: write back, close, free the private records. May be null.
  void (*Delete)(Unit* unit);
  const UnitStatusOps* status;  // null when the type has no pair
};

// One per device line.
struct Controller {
  Controller* next;        // next controller of the same type
  DeviceType* type;
  Unit* units;             // newest first
  uint16_t parameters[3];  // from the optional parameter triple, else 0
  void* privateRecord;     // the type's, or null
};

struct Unit {
  Unit* next;              // next unit of the same controller
  Controller* controller;
  uint16_t number;         // within the controller (the ODT unit: 65535)
  char* name;              // UNITNAME, a private copy, or null
  uint16_t physicalIndex;  // the board addresses requests to it
  uint16_t x86DeviceId;    // set by the device pass; every event carries it
  uint32_t deviceBlock;    // FarPointer of its DeviceBlock, set by the device pass
  void* privateRecord;     // the type's
};

constexpr uint16_t PHYSICAL_UNIT_COUNT = 512;

// An entry is free while unit is null. The request-thread binding fills
// thread and bindFlag.
struct PhysicalUnitEntry {
  Unit* unit;
  RequestThread* thread;
  uint32_t bindFlag;
};

// PHYSICAL_UNIT_COUNT entries, allocated zeroed by the first CreateUnitEx;
// null before. Written during the device pass only, read by every thread.
extern PhysicalUnitEntry* gPhysicalUnitTable;

// Links a new zeroed controller at the head of the type's list; the three
// parameters are copied from the triple, or 0 without one.
Controller* CreateController(DeviceType* type, const uint16_t* parameters);
// Unlinks it; true when the type has no controller left. The record stays
// allocated until the process ends (see DeleteUnit).
bool DeleteController(Controller* controller);

// CreateUnitEx with number base 0.
Unit* CreateUnit(Controller* controller, uint16_t number, const char* name);
// A new unit at the head of the controller's list, in the lowest free entry
// of the physical unit table. Ends in FatalExit when all entries are taken,
// in ConfigError when the controller already has the number (reported as
// base + number) or another unit the name (without regard to case).
Unit* CreateUnitEx(Controller* controller, uint16_t number, uint16_t base, const char* name);
// Unlinks it and frees its table entry; true when the controller has no
// unit left. The record (with its name) stays allocated until the process
// ends: units are deleted at exit, where a request thread or timer callback
// the exit path no longer waits for may still use it.
bool DeleteUnit(Unit* unit);

// The unit at a physical index, or null when the index is out of range or
// the entry is free. Safe from any thread.
Unit* PhysicalUnit(uint32_t index);
