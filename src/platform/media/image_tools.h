// The image tools of the media side, gathered: conversion and the lossless file beside an
// image (the text report is report/disk_text.h).
#pragma once

#include "platform/formats/convert.h"
#include "platform/media/lossless_fallback.h"
