<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>tonvell</name>
    <message>
        <source>Tonvell needs a graphical desktop session</source>
        <translation>Tonvell needs a graphical desktop session</translation>
    </message>
    <message>
        <source>Tonvell 已在运行</source>
        <translation>Tonvell is already running</translation>
    </message>
</context>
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
        <source>自启动以来断音 %1 次</source>
        <translation>Dropouts since start: %1</translation>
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
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>打开设备</source>
        <translation>Open device</translation>
    </message>
    <message>
        <source>关闭设备</source>
        <translation>Close device</translation>
    </message>
    <message>
        <source>音量调节</source>
        <translation>Volume control</translation>
    </message>
    <message>
        <source>主音量</source>
        <translation>Main volume</translation>
    </message>
    <message>
        <source>录音量</source>
        <translation>Recording volume</translation>
    </message>
    <message>
        <source>线路选择</source>
        <translation>Input selection</translation>
    </message>
    <message>
        <source>麦克输入</source>
        <translation>Microphone in</translation>
    </message>
    <message>
        <source>线路输入</source>
        <translation>Line in</translation>
    </message>
    <message>
        <source>设置...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>关于...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>启动程序打开设备</source>
        <translation>Open the device at start</translation>
    </message>
    <message>
        <source>启动程序缺省选择输入</source>
        <translation>Input selected at start</translation>
    </message>
    <message>
        <source>麦克风输入</source>
        <translation>Microphone input</translation>
    </message>
    <message>
        <source>选择声卡设备</source>
        <translation>Sound card</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Tonvell 项目</source>
        <translation>The Tonvell project</translation>
    </message>
    <message>
        <source>相关信息</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>主页：tonvell.example.org</source>
        <translation>Home page: tonvell.example.org</translation>
    </message>
    <message>
        <source>邮件：tonvell@example.org</source>
        <translation>Mail: tonvell@example.org</translation>
    </message>
    <message>
        <source>检查软件更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>电话：暂无</source>
        <translation>Telephone: none yet</translation>
    </message>
    <message>
        <source>即时通讯：暂无</source>
        <translation>Instant messaging: none yet</translation>
    </message>
    <message>
        <source>Tonvell 由 Tonvell 项目发布</source>
        <translation>Tonvell is published by the Tonvell project</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>Unable to write to %1</translation>
    </message>
</context>
<context>
    <name>tonvell::TrayFallbackWindow</name>
    <message>
        <source>未找到系统托盘：Tonvell 的菜单在此窗口中。
No notification area was found: the Tonvell menu is in this window.</source>
        <translation>No notification area was found: the Tonvell menu is in this window.</translation>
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
