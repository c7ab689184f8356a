// Our own layer of the OFX image-effect binary interface: the types, suites,
// actions, properties, enumerated values and status codes that the plug-in
// and the stand-in OFX host exchange, under the interface's own names. The
// layout is the same on 64-bit Windows (LLP64) and 64-bit Linux/macOS (LP64);
// every size and offset is locked in with static_assert at the bottom.
//
// Strings are the interface's exact values, some of which do not follow
// their macro names (the premultiplication and field values, the
// multiple-clip-depths property, the project pixel aspect ratio, and the few
// values that begin with "k"): spell them only through these constants.
#pragma once

#include <climits>
#include <cstddef>

#if defined(_WIN32)
#define OfxExport extern "C" __declspec(dllexport)
#else
#define OfxExport extern "C" __attribute__((visibility("default")))
#endif

extern "C" {

// ---------------------------------------------------------------- scalars
typedef int OfxStatus;
typedef double OfxTime;

struct OfxPropertySetStruct;
struct OfxImageEffectStruct;
struct OfxImageClipStruct;
struct OfxParamSetStruct;
struct OfxParamStruct;
struct OfxImageMemoryStruct;
struct OfxMutex;
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxMutex* OfxMutexHandle;

typedef struct OfxRangeI {
  int min, max;
} OfxRangeI;
typedef struct OfxRangeD {
  double min, max;
} OfxRangeD;
typedef struct OfxPointI {
  int x, y;
} OfxPointI;
typedef struct OfxPointD {
  double x, y;
} OfxPointD;
// x1 <= x < x2, y1 <= y < y2; read and written as properties in this order.
typedef struct OfxRectI {
  int x1, y1, x2, y2;
} OfxRectI;
typedef struct OfxRectD {
  double x1, y1, x2, y2;
} OfxRectD;

#define kOfxFlagInfiniteMax INT_MAX
#define kOfxFlagInfiniteMin INT_MIN

// ---------------------------------------------------------------- status codes
#define kOfxStatOK 0
#define kOfxStatFailed 1
#define kOfxStatErrFatal 2
#define kOfxStatErrUnknown 3
#define kOfxStatErrMissingHostFeature 4
#define kOfxStatErrUnsupported 5
#define kOfxStatErrExists 6
#define kOfxStatErrFormat 7
#define kOfxStatErrMemory 8
#define kOfxStatErrBadHandle 9
#define kOfxStatErrBadIndex 10
#define kOfxStatErrValue 11
#define kOfxStatReplyYes 12
#define kOfxStatReplyNo 13
#define kOfxStatReplyDefault 14
#define kOfxStatUnlicensed 15
#define kOfxStatErrImageFormat 1000
#define kOfxStatGPUOutOfMemory 1001
#define kOfxStatGPURenderFailed 1002

// ---------------------------------------------------------------- host and plug-in
typedef struct OfxHost {
  OfxPropertySetHandle host;
  // NULL for an unknown name or version; the same arguments give the same
  // pointer for as long as the binary is loaded.
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

typedef struct OfxPlugin {
  const char* pluginApi;  // kOfxImageEffectPluginApi
  int apiVersion;         // kOfxImageEffectPluginApiVersion, not the release number
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  void (*setHost)(OfxHost* host);  // store the pointer only, no call back inside
  OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

// The binary's exports; OfxSetHost is optional and called before the others.
OfxExport int OfxGetNumberOfPlugins(void);
OfxExport OfxPlugin* OfxGetPlugin(int nth);
typedef int (*OfxGetNumberOfPluginsFunc)(void);
typedef OfxPlugin* (*OfxGetPluginFunc)(int nth);
typedef OfxStatus (*OfxSetHostFunc)(const OfxHost* host);

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

// ---------------------------------------------------------------- suite names
#define kOfxPropertySuite "OfxPropertySuite"
#define kOfxImageEffectSuite "OfxImageEffectSuite"
#define kOfxParameterSuite "OfxParameterSuite"
#define kOfxMemorySuite "OfxMemorySuite"
#define kOfxMultiThreadSuite "OfxMultiThreadSuite"
#define kOfxMessageSuite "OfxMessageSuite"
#define kOfxProgressSuite "OfxProgressSuite"
#define kOfxTimeLineSuite "OfxTimeLineSuite"

// ---------------------------------------------------------------- property suite
typedef struct OfxPropertySuiteV1 {
  OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void* value);
  OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                             const char* value);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double value);
  OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int value);
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void* const* value);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              const char* const* value);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              const double* value);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           const int* value);
  OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void** value);
  // The string stays the host's and is valid only until the next call.
  OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                             char** value);
  OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double* value);
  OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int* value);
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void** value);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              char** value);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              double* value);
  OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           int* value);
  OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
  OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

// ---------------------------------------------------------------- image effect suite
typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                          OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                             OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  // region is canonical, or NULL for the region of interest the effect gave.
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  int (*abort)(OfxImageEffectHandle imageEffect);
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

// ---------------------------------------------------------------- parameter suite
// The value functions are variadic: getters take pointers of exactly the
// value's C type (double* for doubles, int* for integers, booleans and
// choices, char** for strings), setters the values themselves.
typedef struct OfxParameterSuiteV1 {
  OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
  OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
  OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
  // direction 0: a key at time; > 0 the next one; < 0 the previous one.
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction,
                                int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
  OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                         const OfxRangeD* frameRange);
  OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

// ---------------------------------------------------------------- memory suite
typedef struct OfxMemorySuiteV1 {
  OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

// ---------------------------------------------------------------- multi-thread suite
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax,
                                  void* customArg);

typedef struct OfxMultiThreadSuiteV1 {
  // Blocks until every call of func has returned; not re-entrant.
  OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
  OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
  OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
  int (*multiThreadIsSpawnedThread)(void);
  OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
  OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
  OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

// ---------------------------------------------------------------- message suites
// handle is the effect instance or NULL; format is a printf format, never
// text from the user.
typedef struct OfxMessageSuiteV1 {
  OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                       const char* format, ...);
} OfxMessageSuiteV1;

typedef struct OfxMessageSuiteV2 {
  OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                       const char* format, ...);
  OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId,
                                    const char* format, ...);
  OfxStatus (*clearPersistentMessage)(void* handle);
} OfxMessageSuiteV2;

#define kOfxMessageFatal "OfxMessageFatal"
#define kOfxMessageError "OfxMessageError"
#define kOfxMessageWarning "OfxMessageWarning"
#define kOfxMessageMessage "OfxMessageMessage"
#define kOfxMessageLog "OfxMessageLog"
#define kOfxMessageQuestion "OfxMessageQuestion"

}  // extern "C"

// ---------------------------------------------------------------- actions
#define kOfxActionLoad "OfxActionLoad"
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxImageEffectActionGetTimeDomain "OfxImageEffectActionGetTimeDomain"
#define kOfxImageEffectActionGetFramesNeeded "OfxImageEffectActionGetFramesNeeded"
#define kOfxActionOpenGLContextAttached "OfxActionOpenGLContextAttached"
#define kOfxActionOpenGLContextDetached "kOfxActionOpenGLContextDetached"

// ---------------------------------------------------------------- general properties
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropChangeReason "OfxPropChangeReason"

// Object types (kOfxPropType).
#define kOfxTypeImageEffectHost "OfxTypeImageEffectHost"
#define kOfxTypeImageEffect "OfxTypeImageEffect"
#define kOfxTypeImageEffectInstance "OfxTypeImageEffectInstance"
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeParameterInstance "OfxTypeParameterInstance"
#define kOfxTypeClip "OfxTypeClip"
#define kOfxTypeImage "OfxTypeImage"

// Change reasons (kOfxPropChangeReason).
#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

// ---------------------------------------------------------------- host properties
#define kOfxImageEffectHostPropIsBackground "OfxImageEffectHostPropIsBackground"
#define kOfxImageEffectHostPropNativeOrigin "OfxImageEffectHostPropNativeOrigin"
#define kOfxImageEffectHostPropNativeOriginBottomLeft \
  "kOfxImageEffectHostPropNativeOriginBottomLeft"
#define kOfxImageEffectHostPropNativeOriginTopLeft "kOfxImageEffectHostPropNativeOriginTopLeft"
#define kOfxImageEffectHostPropNativeOriginCenter "kOfxImageEffectHostPropNativeOriginCenter"
#define kOfxImageEffectPropSetableFrameRate "OfxImageEffectPropSetableFrameRate"
#define kOfxImageEffectPropSetableFielding "OfxImageEffectPropSetableFielding"
#define kOfxParamHostPropSupportsStrChoice "OfxParamHostPropSupportsStrChoice"
#define kOfxParamHostPropSupportsChoiceAnimation "OfxParamHostPropSupportsChoiceAnimation"
#define kOfxParamHostPropSupportsBooleanAnimation "OfxParamHostPropSupportsBooleanAnimation"
#define kOfxParamHostPropSupportsStringAnimation "OfxParamHostPropSupportsStringAnimation"
#define kOfxParamHostPropMaxParameters "OfxParamHostPropMaxParameters"
#define kOfxParamHostPropMaxPages "OfxParamHostPropMaxPages"

// ---------------------------------------------------------------- effect properties
// Capabilities: on the host, on the effect's descriptor and (some) on clips.
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportsMultipleClipPARs "OfxImageEffectPropSupportsMultipleClipPARs"

// Descriptor.
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
#define kOfxImageEffectPluginPropFieldRenderTwiceAlways \
  "OfxImageEffectPluginPropFieldRenderTwiceAlways"
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"
#define kOfxImageEffectInstancePropSequentialRender "OfxImageEffectInstancePropSequentialRender"
#define kOfxImageEffectPropClipPreferencesSlaveParam "OfxImageEffectPropClipPreferencesSlaveParam"
#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxImageEffectPropCudaRenderSupported "OfxImageEffectPropCudaRenderSupported"
#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
#define kOfxImageEffectPropOpenCLRenderSupported "OfxImageEffectPropOpenCLRenderSupported"
#define kOfxImageEffectPropNoSpatialAwareness "OfxImageEffectPropNoSpatialAwareness"

// Render thread safety (kOfxImageEffectPluginRenderThreadSafety).
#define kOfxImageEffectRenderUnsafe "OfxImageEffectRenderUnsafe"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"

// Instance.
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropProjectSize "OfxImageEffectPropProjectSize"
#define kOfxImageEffectPropProjectOffset "OfxImageEffectPropProjectOffset"
#define kOfxImageEffectPropProjectExtent "OfxImageEffectPropProjectExtent"
#define kOfxImageEffectPropProjectPixelAspectRatio "OfxImageEffectPropPixelAspectRatio"
#define kOfxImageEffectInstancePropEffectDuration "OfxImageEffectInstancePropEffectDuration"
#define kOfxImageEffectPropFrameRate "OfxImageEffectPropFrameRate"
#define kOfxImageEffectPropFrameRange "OfxImageEffectPropFrameRange"
#define kOfxImageEffectFrameVarying "OfxImageEffectFrameVarying"

// Contexts (kOfxImageEffectPropContext, kOfxImageEffectPropSupportedContexts).
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectContextGenerator "OfxImageEffectContextGenerator"
#define kOfxImageEffectContextTransition "OfxImageEffectContextTransition"
#define kOfxImageEffectContextPaint "OfxImageEffectContextPaint"
#define kOfxImageEffectContextRetimer "OfxImageEffectContextRetimer"

// Action arguments.
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropFieldToRender "OfxImageEffectPropFieldToRender"
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImageEffectPropRegionOfInterest "OfxImageEffectPropRegionOfInterest"
#define kOfxImageEffectPropFrameStep "OfxImageEffectPropFrameStep"
#define kOfxImageEffectPropSequentialRenderStatus "OfxImageEffectPropSequentialRenderStatus"
#define kOfxImageEffectPropInteractiveRenderStatus "OfxImageEffectPropInteractiveRenderStatus"
#define kOfxImageEffectPropRenderQualityDraft "OfxImageEffectPropRenderQualityDraft"
#define kOfxImageEffectPropThumbnailRender "OfxImageEffectPropThumbnailRender"

// Per-clip names in GetClipPreferences and GetRegionsOfInterest: the prefix
// followed by the clip's name, e.g. "OfxImageClipPropRoI_Source".
#define kOfxImageClipPropRoI_ "OfxImageClipPropRoI_"
#define kOfxImageClipPropComponents_ "OfxImageClipPropComponents_"
#define kOfxImageClipPropDepth_ "OfxImageClipPropDepth_"
#define kOfxImageClipPropPAR_ "OfxImageClipPropPAR_"
#define kOfxImageClipPropPreferredColourspaces_ "OfxImageClipPropPreferredColourspaces_"
#define kOfxImageClipPropFrameRange_ "OfxImageClipPropFrameRange_"

// ---------------------------------------------------------------- clips
#define kOfxImageEffectSimpleSourceClipName "Source"
#define kOfxImageEffectOutputClipName "Output"
#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImageClipPropIsMask "OfxImageClipPropIsMask"
#define kOfxImageClipPropFieldExtraction "OfxImageClipPropFieldExtraction"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"
#define kOfxImageClipPropUnmappedPixelDepth "OfxImageClipPropUnmappedPixelDepth"
#define kOfxImageClipPropUnmappedComponents "OfxImageClipPropUnmappedComponents"
#define kOfxImageClipPropFieldOrder "OfxImageClipPropFieldOrder"
#define kOfxImageClipPropContinuousSamples "OfxImageClipPropContinuousSamples"
#define kOfxImageClipPropThumbnail "kOfxImageClipPropThumbnail"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"

// Pixel depths.
#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"

// Components.
#define kOfxImageComponentNone "OfxImageComponentNone"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"

// Premultiplication: the values say "Alpha", the names do not.
#define kOfxImageOpaque "OfxImageOpaque"
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"

// Fields: the names say "Image", the values do not.
#define kOfxImageFieldNone "OfxFieldNone"
#define kOfxImageFieldLower "OfxFieldLower"
#define kOfxImageFieldUpper "OfxFieldUpper"
#define kOfxImageFieldBoth "OfxFieldBoth"
#define kOfxImageFieldSingle "OfxFieldSingle"
#define kOfxImageFieldDoubled "OfxFieldDoubled"

// ---------------------------------------------------------------- images
// Data is the pixel at (bounds.x1, bounds.y1), the bottom-left one; a row
// bytes step goes one row up and may be negative.
#define kOfxImagePropData "OfxImagePropData"
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropBounds "OfxImagePropBounds"
#define kOfxImagePropRegionOfDefinition "OfxImagePropRegionOfDefinition"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
#define kOfxImagePropField "OfxImagePropField"
#define kOfxImagePropUniqueIdentifier "OfxImagePropUniqueIdentifier"

// ---------------------------------------------------------------- parameters
#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamTypeStrChoice "OfxParamTypeStrChoice"
#define kOfxParamTypeRGBA "OfxParamTypeRGBA"
#define kOfxParamTypeRGB "OfxParamTypeRGB"
#define kOfxParamTypeDouble2D "OfxParamTypeDouble2D"
#define kOfxParamTypeInteger2D "OfxParamTypeInteger2D"
#define kOfxParamTypeDouble3D "OfxParamTypeDouble3D"
#define kOfxParamTypeInteger3D "OfxParamTypeInteger3D"
#define kOfxParamTypeString "OfxParamTypeString"
#define kOfxParamTypeCustom "OfxParamTypeCustom"
#define kOfxParamTypeBytes "OfxParamTypeBytes"
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamTypePage "OfxParamTypePage"
#define kOfxParamTypePushButton "OfxParamTypePushButton"
#define kOfxParamTypeParametric "OfxParamTypeParametric"

#define kOfxParamPropHint "OfxParamPropHint"
#define kOfxParamPropScriptName "OfxParamPropScriptName"
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropIncrement "OfxParamPropIncrement"
#define kOfxParamPropDigits "OfxParamPropDigits"
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamPropDefaultCoordinateSystem "OfxParamPropDefaultCoordinateSystem"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropEvaluateOnChange "OfxParamPropEvaluateOnChange"
#define kOfxParamPropPersistant "OfxParamPropPersistant"
#define kOfxParamPropSecret "OfxParamPropSecret"
#define kOfxParamPropEnabled "OfxParamPropEnabled"
#define kOfxParamPropParent "OfxParamPropParent"
#define kOfxParamPropGroupOpen "OfxParamPropGroupOpen"
#define kOfxParamPropPageChild "OfxParamPropPageChild"
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
#define kOfxParamPropChoiceOrder "OfxParamPropChoiceOrder"
#define kOfxParamPropChoiceEnum "OfxParamPropChoiceEnum"
#define kOfxParamPropCacheInvalidation "OfxParamPropCacheInvalidation"
#define kOfxParamPropUseHostOverlayHandle "kOfxParamPropUseHostOverlayHandle"
#define kOfxPluginPropParamPageOrder "OfxPluginPropParamPageOrder"
#define kOfxParamPageSkipRow "OfxParamPageSkipRow"
#define kOfxParamPageSkipColumn "OfxParamPageSkipColumn"
#define kOfxParamInvalidateValueChange "OfxParamInvalidateValueChange"

// Double types (kOfxParamPropDoubleType).
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
#define kOfxParamDoubleTypeAngle "OfxParamDoubleTypeAngle"
#define kOfxParamDoubleTypeScale "OfxParamDoubleTypeScale"
#define kOfxParamDoubleTypeTime "OfxParamDoubleTypeTime"
#define kOfxParamDoubleTypeAbsoluteTime "OfxParamDoubleTypeAbsoluteTime"
#define kOfxParamDoubleTypeX "OfxParamDoubleTypeX"
#define kOfxParamDoubleTypeY "OfxParamDoubleTypeY"
#define kOfxParamDoubleTypeXAbsolute "OfxParamDoubleTypeXAbsolute"
#define kOfxParamDoubleTypeYAbsolute "OfxParamDoubleTypeYAbsolute"
#define kOfxParamDoubleTypeXY "OfxParamDoubleTypeXY"
#define kOfxParamDoubleTypeXYAbsolute "OfxParamDoubleTypeXYAbsolute"

// Default coordinate systems (kOfxParamPropDefaultCoordinateSystem).
#define kOfxParamCoordinatesCanonical "OfxParamCoordinatesCanonical"
#define kOfxParamCoordinatesNormalised "OfxParamCoordinatesNormalised"

// ---------------------------------------------------------------- layout locks
#define QB_OFX_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " size")
#define QB_OFX_OFFSET(type, field, off) \
  static_assert(offsetof(type, field) == (off), #type "." #field " offset")

static_assert(sizeof(void*) == 8, "the OFX interface is 64-bit only");
static_assert(sizeof(OfxStatus) == 4 && sizeof(OfxTime) == 8 && sizeof(OfxPropertySetHandle) == 8);
static_assert(sizeof(size_t) == 8 && sizeof(unsigned int) == 4);
static_assert(kOfxFlagInfiniteMin == -2147483647 - 1 && kOfxFlagInfiniteMax == 2147483647);

QB_OFX_LAYOUT(OfxRangeI, 8);
QB_OFX_LAYOUT(OfxRangeD, 16);
QB_OFX_LAYOUT(OfxPointI, 8);
QB_OFX_LAYOUT(OfxPointD, 16);
QB_OFX_LAYOUT(OfxRectI, 16);
QB_OFX_LAYOUT(OfxRectD, 32);
// Rect properties are read and written as int[4] / double[4] in this order.
QB_OFX_OFFSET(OfxRectI, x1, 0);
QB_OFX_OFFSET(OfxRectI, y1, 4);
QB_OFX_OFFSET(OfxRectI, x2, 8);
QB_OFX_OFFSET(OfxRectI, y2, 12);
QB_OFX_OFFSET(OfxRectD, x1, 0);
QB_OFX_OFFSET(OfxRectD, y1, 8);
QB_OFX_OFFSET(OfxRectD, x2, 16);
QB_OFX_OFFSET(OfxRectD, y2, 24);
QB_OFX_OFFSET(OfxPointD, y, 8);
QB_OFX_OFFSET(OfxRangeD, max, 8);

QB_OFX_LAYOUT(OfxPlugin, 48);
QB_OFX_OFFSET(OfxPlugin, pluginApi, 0);
QB_OFX_OFFSET(OfxPlugin, apiVersion, 8);
QB_OFX_OFFSET(OfxPlugin, pluginIdentifier, 16);
QB_OFX_OFFSET(OfxPlugin, pluginVersionMajor, 24);
QB_OFX_OFFSET(OfxPlugin, pluginVersionMinor, 28);
QB_OFX_OFFSET(OfxPlugin, setHost, 32);
QB_OFX_OFFSET(OfxPlugin, mainEntry, 40);

QB_OFX_LAYOUT(OfxHost, 16);
QB_OFX_OFFSET(OfxHost, host, 0);
QB_OFX_OFFSET(OfxHost, fetchSuite, 8);

// Suites are tables of function pointers: entry n sits at n * 8.
QB_OFX_LAYOUT(OfxPropertySuiteV1, 18 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propSetPointer, 0 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propSetString, 1 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propSetDouble, 2 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propSetInt, 3 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propSetPointerN, 4 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propSetStringN, 5 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propSetDoubleN, 6 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propSetIntN, 7 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetPointer, 8 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetString, 9 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetDouble, 10 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetInt, 11 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetPointerN, 12 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetStringN, 13 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetDoubleN, 14 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetIntN, 15 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propReset, 16 * 8);
QB_OFX_OFFSET(OfxPropertySuiteV1, propGetDimension, 17 * 8);

QB_OFX_LAYOUT(OfxImageEffectSuiteV1, 13 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, getPropertySet, 0 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, getParamSet, 1 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, clipDefine, 2 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, clipGetHandle, 3 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, clipGetPropertySet, 4 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, clipGetImage, 5 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, clipReleaseImage, 6 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, clipGetRegionOfDefinition, 7 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, abort, 8 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, imageMemoryAlloc, 9 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, imageMemoryFree, 10 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, imageMemoryLock, 11 * 8);
QB_OFX_OFFSET(OfxImageEffectSuiteV1, imageMemoryUnlock, 12 * 8);

QB_OFX_LAYOUT(OfxParameterSuiteV1, 18 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramDefine, 0 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetHandle, 1 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramSetGetPropertySet, 2 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetPropertySet, 3 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetValue, 4 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetValueAtTime, 5 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetDerivative, 6 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetIntegral, 7 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramSetValue, 8 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramSetValueAtTime, 9 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetNumKeys, 10 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetKeyTime, 11 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramGetKeyIndex, 12 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramDeleteKey, 13 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramDeleteAllKeys, 14 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramCopy, 15 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramEditBegin, 16 * 8);
QB_OFX_OFFSET(OfxParameterSuiteV1, paramEditEnd, 17 * 8);

QB_OFX_LAYOUT(OfxMemorySuiteV1, 2 * 8);
QB_OFX_OFFSET(OfxMemorySuiteV1, memoryAlloc, 0 * 8);
QB_OFX_OFFSET(OfxMemorySuiteV1, memoryFree, 1 * 8);

QB_OFX_LAYOUT(OfxMultiThreadSuiteV1, 9 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, multiThread, 0 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, multiThreadNumCPUs, 1 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, multiThreadIndex, 2 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread, 3 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, mutexCreate, 4 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, mutexDestroy, 5 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, mutexLock, 6 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, mutexUnLock, 7 * 8);
QB_OFX_OFFSET(OfxMultiThreadSuiteV1, mutexTryLock, 8 * 8);

QB_OFX_LAYOUT(OfxMessageSuiteV1, 1 * 8);
QB_OFX_OFFSET(OfxMessageSuiteV1, message, 0 * 8);
// A V2 table can be used as a V1 one.
QB_OFX_LAYOUT(OfxMessageSuiteV2, 3 * 8);
QB_OFX_OFFSET(OfxMessageSuiteV2, message, 0 * 8);
QB_OFX_OFFSET(OfxMessageSuiteV2, setPersistentMessage, 1 * 8);
QB_OFX_OFFSET(OfxMessageSuiteV2, clearPersistentMessage, 2 * 8);

#undef QB_OFX_OFFSET
#undef QB_OFX_LAYOUT
