// The settings of the board's clocks: X86Crystal, J11Crystal and Performance
// (passes 2 and 3). Pass 2 takes values within the board's ranges; pass 3
// reports those outside.
#pragma once

struct SettingRow;

void SettingX86Crystal(const SettingRow* row);
void SettingJ11Crystal(const SettingRow* row);
void SettingPerformance(const SettingRow* row);
