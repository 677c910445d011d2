; The Windows installer, made by scripts/build-windows:
;   makensis -DVERSION=1.1.0 -DSTAGE=<the zip's folder> -DPAYLOAD=payload.nsh -DOPEN_WITH=open-with.nsh
;            -DICON=icon.ico -DLICENCE=licence.txt -DOUTFILE=setup.exe installer.nsi
; PAYLOAD defines the macro Payload, which hands every file of STAGE to the macro it is given: the
; installer and the uninstaller go through the same list. OPEN_WITH, made by the build from the
; program's list of formats, defines OpenWith, which does the same with each extension the program opens.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Vesk Kelpo Bank Maker"
!define PUBLISHER "Vesk Co."
!define APP_EXE "${PRODUCT}.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VeskKelpoBankMaker"
; UserSettings keeps the settings file in the user's roaming application data.
!define SETTINGS_FOLDER "$APPDATA\${PRODUCT}"
!define SETTINGS_FILE "${PRODUCT}.settings"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey FileDescription "${PRODUCT} Setup"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey LegalCopyright "Free software under the GNU GPL, version 3"

; Administrators are asked whether it is for everyone (Program Files, HKLM) or only for them; other
; users install for themselves alone, under their local application data.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "UninstallString"
!define MULTIUSER_INSTALLMODE_FUNCTION KeepCommandLineFolder
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

!include "${PAYLOAD}"
!include "${OPEN_WITH}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE English

; /D= is in $INSTDIR before .onInit; the install mode would replace it with its own default folder.
Var CommandLineFolder

Function .onInit
    StrCpy $CommandLineFolder $INSTDIR
    !insertmacro MULTIUSER_INIT
FunctionEnd

Function KeepCommandLineFolder
    ${If} $CommandLineFolder != ""
        StrCpy $INSTDIR $CommandLineFolder
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

!macro InstallFile NAME
    File "${STAGE}/${NAME}"
!macroend

!macro RemoveFile NAME
    Delete "$INSTDIR\${NAME}"
!macroend

; Lists the program among those that can open the type, leaving the type's own program alone.
!macro AddOpenWith EXTENSION
    WriteRegStr SHCTX "Software\Classes\Applications\${APP_EXE}\SupportedTypes" "${EXTENSION}" ""
    WriteRegStr SHCTX "Software\Classes\${EXTENSION}\OpenWithList\${APP_EXE}" "" ""
!macroend

; The keys above it, which a per-user install may have made, go when they hold nothing else.
!macro RemoveOpenWith EXTENSION
    DeleteRegKey SHCTX "Software\Classes\${EXTENSION}\OpenWithList\${APP_EXE}"
    DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "Software\Classes\${EXTENSION}\OpenWithList"
    DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "Software\Classes\${EXTENSION}"
!macroend

; The bank a "Save bank" writes is the program's own type: it opens with the program.
!define BANK_EXTENSION ".kelpo"
!define BANK_PROGID "VeskKelpoBankMaker.Bank"

!define SHCNE_ASSOCCHANGED 0x08000000

Section "${PRODUCT}" Program
    SectionIn RO
    SetOutPath "$INSTDIR"
    !insertmacro Payload InstallFile
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${APP_EXE}"

    WriteRegStr SHCTX "Software\Classes\Applications\${APP_EXE}" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr SHCTX "Software\Classes\Applications\${APP_EXE}\DefaultIcon" "" "$INSTDIR\${APP_EXE},0"
    WriteRegStr SHCTX "Software\Classes\Applications\${APP_EXE}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
    !insertmacro OpenWith AddOpenWith
    WriteRegStr SHCTX "Software\Classes\${BANK_PROGID}" "" "${PRODUCT} bank"
    WriteRegStr SHCTX "Software\Classes\${BANK_PROGID}\DefaultIcon" "" "$INSTDIR\${APP_EXE},0"
    WriteRegStr SHCTX "Software\Classes\${BANK_PROGID}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
    WriteRegStr SHCTX "Software\Classes\${BANK_EXTENSION}" "" "${BANK_PROGID}"
    WriteRegStr SHCTX "Software\Classes\${BANK_EXTENSION}\OpenWithProgids" "${BANK_PROGID}" ""
    System::Call 'shell32::SHChangeNotify (i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'

    ; The mode goes into the uninstall commands, so that they undo this install when there are two.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Desktop shortcut" DesktopShortcut
    CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${APP_EXE}"
SectionEnd

Section "un.${PRODUCT}" UninstallProgram
    SectionIn RO
    !insertmacro Payload RemoveFile
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Not /r: whatever the user put in the folder stays, and the folder with it.
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$DESKTOP\${PRODUCT}.lnk"

    DeleteRegKey SHCTX "Software\Classes\Applications\${APP_EXE}"
    DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "Software\Classes\Applications"
    !insertmacro OpenWith RemoveOpenWith
    DeleteRegKey SHCTX "Software\Classes\${BANK_PROGID}"
    DeleteRegValue SHCTX "Software\Classes\${BANK_EXTENSION}\OpenWithProgids" "${BANK_PROGID}"
    ; The type's program is left alone if it is another's by now.
    ReadRegStr $0 SHCTX "Software\Classes\${BANK_EXTENSION}" ""
    ${If} $0 == "${BANK_PROGID}"
        DeleteRegValue SHCTX "Software\Classes\${BANK_EXTENSION}" ""
    ${EndIf}
    DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "Software\Classes\${BANK_EXTENSION}\OpenWithProgids"
    DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "Software\Classes\${BANK_EXTENSION}"
    System::Call 'shell32::SHChangeNotify (i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'

    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall"
SectionEnd

Section /o "un.Your settings" UninstallSettings
    ; The settings are the user's own, even when the program was installed for everyone.
    SetShellVarContext current
    Delete "${SETTINGS_FOLDER}\${SETTINGS_FILE}"
    RMDir "${SETTINGS_FOLDER}"
    ${If} $MultiUser.InstallMode == "AllUsers"
        SetShellVarContext all
    ${EndIf}
SectionEnd
