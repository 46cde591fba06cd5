<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>tonvell::MonitorControls</name>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>输入持续满幅一秒，可能是啸叫：监听已静音。请从菜单取消静音。</source>
        <translation>The input stayed at full scale for a second, probably feedback: the monitor is muted. Unmute it from the menu.</translation>
    </message>
</context>
<context>
    <name>tonvell::MonitorVolumeAction</name>
    <message>
        <source>监听音量</source>
        <translation>Monitor volume</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
</context>
<context>
    <name>tonvell::TMicForm</name>
    <message>
        <source>低延迟模式</source>
        <translation>Low-latency mode</translation>
    </message>
    <message>
        <source>默认设备</source>
        <translation>default device</translation>
    </message>
    <message>
        <source>原因不明</source>
        <translation>reason unknown</translation>
    </message>
    <message>
        <source>录音设备已断开：%1</source>
        <translation>The recording device was disconnected: %1</translation>
    </message>
    <message>
        <source>放音设备已断开：%1</source>
        <translation>The playback device was disconnected: %1</translation>
    </message>
    <message>
        <source>无法打开录音设备：%1</source>
        <translation>Cannot open the recording device: %1</translation>
    </message>
    <message>
        <source>无法打开放音设备：%1</source>
        <translation>Cannot open the playback device: %1</translation>
    </message>
    <message>
        <source>没有声音：%1</source>
        <translation>No sound: %1</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>正在传送声音</source>
        <translation>Passing sound through</translation>
    </message>
    <message>
        <source>输入：%1</source>
        <translation>Input: %1</translation>
    </message>
    <message>
        <source>声音已恢复</source>
        <translation>Sound is back</translation>
    </message>
    <message>
        <source>Tonvell 已在运行</source>
        <translation>Tonvell is already running</translation>
    </message>
    <message>
        <source>系统默认设备</source>
        <translation>System default device</translation>
    </message>
</context>
<context>
    <name>tonvell::TrayLevelDisplay</name>
    <message>
        <source>输入电平：%1</source>
        <translation>Input level: %1</translation>
    </message>
</context>
</TS>
