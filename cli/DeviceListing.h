// The text of `kestrava --list-devices`: devices and the resource table.
#pragma once

#include <string>

class TLabIO;

std::string DescribeDevices(const TLabIO& labIO);
