// Ids of the library's string resources and dialog templates, shared by the
// resource scripts and the code.  Plain #defines: windres reads this file too.
#ifndef DAVORA_RESOURCE_IDS_H
#define DAVORA_RESOURCE_IDS_H

/* Entry-point names of the plug-in interface.  Every language carries them unchanged. */
#define IDS_VYK_READ_HEADER 6001
#define IDS_VYK_READ_DIB_IMG 6003
#define IDS_VYK_SAVE_HEADER 6004
#define IDS_VYK_SAVE_DIB_IMG 6006
#define IDS_VYK_SET_SAVE_OPTION 6009
#define IDS_VYK_SET_READ_OPTION 6010
#define IDS_VYK_SET_WAITING_CALLBACK 6014
#define IDS_VYK_SET_SUBFORMAT 6016
#define IDS_VYK_GET_SUBFORMAT 6017
#define IDS_VYK_GET_ERROR 6018
#define IDS_VYK_ENCODE_IMG 6019
#define IDS_VYK_DECODE_IMG 6020
#define IDS_VYK_READ_ALPHA 6021
#define IDS_VYK_SAVE_HEADER_WITH_ALPHA 6022
#define IDS_VYK_SAVE_IMAGE_WITH_ALPHA 6023
#define IDS_VYK_READ_IMAGE_WITH_ALPHA 6024
#define IDS_VYK_SET_DAVORA_INI_PATH 6025

/* Settings-file names. */
#define IDS_SETTINGS_FILE_NAME 506

/* Messages. */
#define IDS_FORMAT_NOT_ALLOWED 7
#define IDS_INVALID_EXTENSION 65535
#define IDS_MEMORY_NOT_ENOUGH 1000
#define IDS_DLL_NOT_FOUND 1004
#define IDS_DLL_INVALID 1005
#define IDS_CANNOT_OPEN_FILE 1006
#define IDS_CANNOT_READ_FILE 1007
#define IDS_CANNOT_CREATE_FILE 1008

#endif
