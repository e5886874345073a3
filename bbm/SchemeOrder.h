// The published order of the scheme listing, by id. The registry keeps registered schemes in this
// order, whatever order the linker runs their registrations in.
#pragma once

#include "platform/types.h"

inline constexpr u32 kSchemeListingOrder[] = {
    0x00,   // BBMgr_None
    0x01,   // BBMgr_Skip
    0x06,   // BBMgr_Qualcomm
    0x15,   // BBMgr_1000_Logical_Block_Skip
    0x56,   // BBMgr_BH200_Broadcom
    0x89,   // BBMgr_Bad_Block_Copy_Area
    0xD1,   // BBMgr_Block0OnlyType
    0x50,   // BBMgr_Centrality
    0x0C,   // BBMgrDatalight
    0x4C,   // BBMgrDatalight_v3
    0x8E,   // BBMgrDatalight_v3MVECC
    0xCE,   // BBMgrDatalight_v33
    0xD0,   // BBMgrDatalight_v33_BCM5892
    0xD2,   // BBMgrDatalight_v41
    0xD4,   // BBMgrDatalight_v41_OMAP
    0x92,   // BBMgr_EMP_SDKR2A
    0x67,   // BBMgrFFXSA
    0x0B,   // BBMgrFS
    0x21,   // BBMgr_GBBM2
    0x5F,   // BBMgr_GBBM22_SMDImageFormat
    0xBD,   // BBMgr_GBBM2_3
    0xBF,   // BBMgr_GBBM2_3_EXPIA
    0x4D,   // BBMgr_GBBM2_PIA_RFS121
    0x1C,   // BBMgr_GBBM2_UPCB
    0xB3,   // BBMgr_GarminSkip_BBTable
    0x74,   // BBMgr_GenericMPF
    0x104,  // BBMgr_H4XX_UBIFS
    0xBE,   // BBMgr_HarmanMPF
    0xDD,   // BBMgr_HarmanMPF_V2
    0xDA,   // BBMgrHYUNDAI
    0x98,   // BBMgr_ICERA
    0xF0,   // BBMgr_ICERA_4bitECC
    0x88,   // BBMgr_InfinionMPF
    0xDE,   // BBMgrLexmarkRBA
    0xF3,   // BBMgr_MBBS_MPF
    0xF9,   // BBMgr_MBBS_MPF_BCH4
    0x35,   // BBMgr_MODE4
    0x48,   // BBMgr_MODE5
    0xB8,   // BBMgr_MPF_Uboot
    0x63,   // BBMgr_MTK
    0xEE,   // BBMgr_MTK6516
    0x9D,   // BBMgr_MTK_FDM45
    0xD5,   // BBMgr_MTK_MTD_MP
    0xB2,   // BBMgr_MTK_WCT
    0xB9,   // BBMgr_MTK_WCT_V306
    0xE8,   // BBMgr_MTK_WCT_V310
    0x94,   // BBMgr_MTK_WSP
    0x96,   // BBMgr_Magellan_Nav_Skip
    0x9C,   // BBMgr_MixedStyleMPF
    0x6C,   // BBMgr_Monahans
    0xC9,   // BBMgr_Monahans_AtmelECC
    0xEC,   // BBMgr_Monahans_FX41_MIX
    0xE6,   // BBMgr_Monahans_InternalECC
    0xE9,   // BBMgr_Monahans_InternalECC_V2
    0xF8,   // BBMgr_Monahans_with_BCH_ECC
    0xB6,   // BBMgr_NC_L300_04
    0x81,   // BBMgr_NFC_ECC_Multiple_Parition
    0x7F,   // BBMgrPAN_No_Map
    0xA9,   // BBMgrPAN_No_Map_Config
    0x76,   // BBMgr_PantechH9_Skip
    0xCB,   // BBMgr_PhoenixSkipType
    0xE7,   // BBMgr_QMP_BRCM_ECC
    0xDB,   // BBMgr_QMP_spBBM
    0x38,   // BBMgr_Qualcomm6280EFS
    0x09,   // BBMgr_QualcommEFS
    0x1A,   // BBMgr_QualcommMPF
    0x73,   // BBMgr_QualcommMPF_21
    0x2B,   // BBMgr_QualcommSkipEFS
    0x43,   // BBMgr_RBA_BMI
    0xEB,   // BBMgrRBALGE28
    0x19,   // BBMgrRBA_No_Map
    0x8C,   // BBMgr_ReadBack
    0x6F,   // BBMgr_SAMSUNG_Pocketmory
    0x10,   // BBMgr_SamMS
    0x106,  // BBMgr_Samsung_GBBM2_XSR
    0x3C,   // BBMgr_Skip_BBMark
    0x90,   // BBMgr_Skip_BBMark2
    0xF7,   // BBMgr_Skip_BBT
    0x105,  // BBMgr_Skip_ECC_BL
    0x58,   // BBMgr_Skip_Inventec
    0x62,   // BBMgr_Skip_MLC
    0x8A,   // BBMgr_Skip_MLC2
    0x8B,   // BBMgr_Skip_MLC3
    0xBA,   // BBMgr_Skip_MLC5
    0xD9,   // BBMgr_Skip_MPF_OMAP
    0x86,   // BBMgr_Skip_MX31
    0x103,  // BBMgr_Skip_MixedECC
    0xC0,   // BBMgr_Skip_Monahans_ECC
    0x27,   // BBMgr_Skip_PalmOne
    0x42,   // BBMgr_SkipMPF
    0x78,   // BBMgr_SkipMPF_OMAP
    0xB7,   // BBMgr_Skip_Partition_Table
    0x6B,   // BBMgr_Skip_PRA
    0xE3,   // BBMgr_SG_BBT
    0xF4,   // BBMgr_SG_BBT_MPF
    0xF2,   // BBMgr_Skip_With_ReedSolomonECC
    0xFE,   // BBMgr_Skip_with_Check_image_ECC
    0x5B,   // BBMgr_TI_Partition_FX3
    0x8D,   // BBMgr_TI_XL_FFX3
    0x17,   // BBMgr_Thales_Nav_Skip
    0xCF,   // BBMgr_WiFi2_UBIFS_MPF
    0x5A,   // BBMgr_VoceraSkip_BBTable
    0x33,   // BBMgr_Voicemate2
    0x72,   // BBMgr_XLoader_Skip
};

inline constexpr u32 kSchemeListLength = sizeof kSchemeListingOrder / sizeof kSchemeListingOrder[0];

// The position of `id` in the published listing; ids outside it come after every listed one.
constexpr u32 SchemeListingRank(u32 id) {
    for (u32 i = 0; i < kSchemeListLength; ++i) {
        if (kSchemeListingOrder[i] == id) {
            return i;
        }
    }
    return kSchemeListLength;
}
