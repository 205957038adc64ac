<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CBrevik</name>
    <message>
        <source>DVR/NVR Brevik</source>
        <translation>DVR/NVR Brevik 维护工具</translation>
    </message>
    <message>
        <source>UpgradeLogo</source>
        <translation>Logo升级</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>设备升级</translation>
    </message>
    <message>
        <source>set oemid</source>
        <translation>设置OEM ID</translation>
    </message>
    <message>
        <source>ONVIF</source>
        <translation>ONVIF摄像机</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Line mode is still running. Close anyway?</source>
        <translation>流水线模式仍在运行。仍要关闭吗？</translation>
    </message>
    <message>
        <source>Devices still being upgraded: %1. Closing now may leave them unusable. Close anyway?</source>
        <translation>仍有 %1 台设备正在升级。现在关闭可能导致设备无法使用。仍要关闭吗？</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>%1: %2 succeeded, %3 failed - %4</source>
        <translation>%1：%2 台成功，%3 台失败 - %4</translation>
    </message>
</context>
<context>
    <name>CBrevikClass</name>
    <message>
        <source>CBrevik</source>
        <translation>CBrevik</translation>
    </message>
</context>
<context>
    <name>CDialogTitle</name>
    <message>
        <source>Max</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>还原</translation>
    </message>
</context>
<context>
    <name>CTitleBar</name>
    <message>
        <source>Min</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>DeviceTab</name>
    <message>
        <source>Batch finished: %1 succeeded, %2 failed</source>
        <translation>本批完成：%1 台成功，%2 台失败</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>筛选</translation>
    </message>
    <message>
        <source>Show only the devices with a cell containing this text</source>
        <translation>只显示含有此文字的设备</translation>
    </message>
</context>
<context>
    <name>DeviceTableController</name>
    <message>
        <source>Another device in the list has the IP address %1</source>
        <translation>列表中另有设备使用 IP 地址 %1</translation>
    </message>
    <message>
        <source>%1 devices, %2 ticked</source>
        <translation>%1 台设备，已勾选 %2 台</translation>
    </message>
    <message>
        <source>%1 of %2 devices shown, %3 ticked</source>
        <translation>显示 %1/%2 台设备，已勾选 %3 台</translation>
    </message>
    <message>
        <source>%1 devices</source>
        <translation>%1 台设备</translation>
    </message>
    <message>
        <source>%1 of %2 devices shown</source>
        <translation>显示 %1/%2 台设备</translation>
    </message>
</context>
<context>
    <name>LoginDlg</name>
    <message>
        <source>Network is error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>System is busying</source>
        <translation>系统忙</translation>
    </message>
    <message>
        <source>Login timeout</source>
        <translation>登录超时</translation>
    </message>
    <message>
        <source>Password is error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>The user is not existed</source>
        <translation>用户不存在</translation>
    </message>
    <message>
        <source>The user is locked</source>
        <translation>用户已被锁定</translation>
    </message>
    <message>
        <source>The user is in blacklist</source>
        <translation>用户在黑名单中</translation>
    </message>
    <message>
        <source>The user has logined.</source>
        <translation>用户已登录。</translation>
    </message>
    <message>
        <source>Cann&apos;t find the device.</source>
        <translation>找不到设备。</translation>
    </message>
    <message>
        <source>Unknow Error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>NO.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Destribe</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Mac Address</source>
        <translation>MAC地址</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>BuildDate</source>
        <translation>编译日期</translation>
    </message>
    <message>
        <source>CloudID</source>
        <translation>云ID</translation>
    </message>
</context>
<context>
    <name>Search</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation>反选</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>ConfigFile</source>
        <translation>配置文件</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>FileName</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Tick or untick every device shown in the table</source>
        <translation>勾选或取消勾选列表中显示的全部设备</translation>
    </message>
    <message>
        <source>Invert the ticks of the devices shown in the table</source>
        <translation>反选列表中显示的设备</translation>
    </message>
    <message>
        <source>Search the local network for devices; the table is cleared first</source>
        <translation>在局域网中搜索设备（先清空列表）</translation>
    </message>
    <message>
        <source>Add a device by its address and log in to it</source>
        <translation>按地址添加设备并登录</translation>
    </message>
    <message>
        <source>Choose a configuration file to import before the upgrade</source>
        <translation>选择升级前导入的配置文件</translation>
    </message>
    <message>
        <source>Choose the upgrade file</source>
        <translation>选择升级文件</translation>
    </message>
    <message>
        <source>Upgrade every ticked device with the chosen file</source>
        <translation>用所选文件升级每台勾选的设备</translation>
    </message>
</context>
<context>
    <name>SetOEMID</name>
    <message>
        <source>Need Reboot</source>
        <translation>需要重启</translation>
    </message>
    <message>
        <source>change IP failed</source>
        <translation>修改IP失败</translation>
    </message>
    <message>
        <source>Network is error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>System is busying</source>
        <translation>系统忙</translation>
    </message>
    <message>
        <source>Login timeout</source>
        <translation>登录超时</translation>
    </message>
    <message>
        <source>Password is error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>The user is not existed</source>
        <translation>用户不存在</translation>
    </message>
    <message>
        <source>The user is locked</source>
        <translation>用户已被锁定</translation>
    </message>
    <message>
        <source>The user is in blacklist</source>
        <translation>用户在黑名单中</translation>
    </message>
    <message>
        <source>The user has logined</source>
        <translation>用户已登录</translation>
    </message>
    <message>
        <source>Cann&apos;t find the device</source>
        <translation>找不到设备</translation>
    </message>
    <message>
        <source>Unknow Error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>OEMID:</source>
        <translation>OEMID：</translation>
    </message>
    <message>
        <source>SearchAndSet</source>
        <translation>搜索并设置</translation>
    </message>
    <message>
        <source>SetOEMID</source>
        <translation>设置OEMID</translation>
    </message>
    <message>
        <source>allowrepeat</source>
        <translation>允许重复</translation>
    </message>
    <message>
        <source>265X-&gt;264      </source>
        <translation>265X转264      </translation>
    </message>
    <message>
        <source>uploadsetedlog</source>
        <translation>上传设置记录</translation>
    </message>
    <message>
        <source>Please be careful</source>
        <translation>请谨慎操作</translation>
    </message>
    <message>
        <source>Please choose way</source>
        <translation>请选择操作方式</translation>
    </message>
    <message>
        <source>Creat logfile Failed</source>
        <translation>创建日志文件失败</translation>
    </message>
    <message>
        <source>Create uploaddir failed</source>
        <translation>创建上传目录失败</translation>
    </message>
    <message>
        <source>No liscen file</source>
        <translation>没有授权文件</translation>
    </message>
    <message>
        <source>OEMID no value</source>
        <translation>OEMID无值</translation>
    </message>
    <message>
        <source>set IP success</source>
        <translation>设置IP成功</translation>
    </message>
    <message>
        <source>OEMID ERROR</source>
        <translation>OEMID错误</translation>
    </message>
    <message>
        <source>dev login failed</source>
        <translation>设备登录失败</translation>
    </message>
    <message>
        <source>OEMID Repeat</source>
        <translation>OEMID重复</translation>
    </message>
    <message>
        <source>Set OEMID Failed</source>
        <translation>设置OEMID失败</translation>
    </message>
    <message>
        <source>Set OEMID Success</source>
        <translation>设置OEMID成功</translation>
    </message>
    <message>
        <source>Reget DevOEMID Failed</source>
        <translation>重新获取设备OEMID失败</translation>
    </message>
    <message>
        <source>Set OEMID Incorrect</source>
        <translation>设置OEMID不正确</translation>
    </message>
    <message>
        <source>set change H264 success</source>
        <translation>切换H264成功</translation>
    </message>
    <message>
        <source>set change H264 fail</source>
        <translation>切换H264失败</translation>
    </message>
    <message>
        <source>the dir is empty</source>
        <translation>目录为空</translation>
    </message>
    <message>
        <source>No record server is set</source>
        <translation>未设置记录服务器</translation>
    </message>
    <message>
        <source>The record server address is not valid</source>
        <translation>记录服务器地址无效</translation>
    </message>
    <message>
        <source>The trusted certificates cannot be loaded</source>
        <translation>无法加载受信任的证书</translation>
    </message>
    <message>
        <source>Another upload of the factory records is running</source>
        <translation>另一个出厂记录上传正在进行</translation>
    </message>
    <message>
        <source>The record folder cannot be locked</source>
        <translation>无法锁定记录文件夹</translation>
    </message>
    <message>
        <source>uploadfile open failed</source>
        <translation>上传文件打开失败</translation>
    </message>
    <message>
        <source>net is failed</source>
        <translation>网络失败</translation>
    </message>
    <message>
        <source>upload error</source>
        <translation>上传错误</translation>
    </message>
    <message>
        <source>loaded</source>
        <translation>已上传</translation>
    </message>
    <message>
        <source>item</source>
        <translation>条</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>total</source>
        <translation>共</translation>
    </message>
    <message>
        <source>create upload successful file failed</source>
        <translation>创建上传成功文件失败</translation>
    </message>
    <message>
        <source>create upload unsuccessful file failed</source>
        <translation>创建上传失败文件失败</translation>
    </message>
    <message>
        <source>The queue files are kept</source>
        <translation>待上传文件已保留</translation>
    </message>
    <message>
        <source>The previous operation is still running, please wait</source>
        <translation>上一次操作仍在进行，请稍候</translation>
    </message>
    <message>
        <source>server not found</source>
        <translation>找不到服务器</translation>
    </message>
    <message>
        <source>certificate not trusted</source>
        <translation>证书不受信任</translation>
    </message>
    <message>
        <source>secure connection failed</source>
        <translation>安全连接失败</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>连接被拒绝</translation>
    </message>
    <message>
        <source>no answer from the server</source>
        <translation>服务器无应答</translation>
    </message>
    <message>
        <source>no connection to the server</source>
        <translation>无法连接服务器</translation>
    </message>
    <message>
        <source>the record could not be sent</source>
        <translation>记录无法发送</translation>
    </message>
    <message>
        <source>incomplete record line</source>
        <translation>记录行不完整</translation>
    </message>
    <message>
        <source>record line too long</source>
        <translation>记录行过长</translation>
    </message>
    <message>
        <source>refused by the server</source>
        <translation>被服务器拒绝</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>productinfo has more than %1 rows</source>
        <translation>productinfo 超过 %1 行</translation>
    </message>
    <message>
        <source>reading productinfo took more than %1 steps</source>
        <translation>读取 productinfo 超过 %1 步</translation>
    </message>
    <message>
        <source>a value in productinfo is longer than %1 bytes</source>
        <translation>productinfo 中的值超过 %1 字节</translation>
    </message>
    <message>
        <source>the OEM ID is binary data (BLOB), not text</source>
        <translation>OEM ID 是二进制数据（BLOB），不是文本</translation>
    </message>
    <message>
        <source>the OEM ID is not UTF-8 text</source>
        <translation>OEM ID 不是 UTF-8 文本</translation>
    </message>
    <message>
        <source>the product database is not a regular file</source>
        <translation>产品数据库不是普通文件</translation>
    </message>
    <message>
        <source>a comma</source>
        <translation>逗号</translation>
    </message>
    <message>
        <source>a line break</source>
        <translation>换行符</translation>
    </message>
    <message>
        <source>a control character</source>
        <translation>控制字符</translation>
    </message>
    <message>
        <source>the cloud ID</source>
        <translation>云ID</translation>
    </message>
    <message>
        <source>the device MAC</source>
        <translation>设备MAC</translation>
    </message>
    <message>
        <source>the OEM ID</source>
        <translation>OEM ID</translation>
    </message>
    <message>
        <source>the PC MAC</source>
        <translation>电脑MAC</translation>
    </message>
    <message>
        <source>%1 holds %2</source>
        <translation>%1 含有%2</translation>
    </message>
    <message>
        <source>No factory record possible, OEMID not written: %1</source>
        <translation>无法生成出厂记录，未写入OEMID：%1</translation>
    </message>
    <message>
        <source>Search the devices and write the OEM ID into each</source>
        <translation>搜索设备并为每台写入 OEM ID</translation>
    </message>
    <message>
        <source>Upload the factory records not yet uploaded</source>
        <translation>上传尚未上传的出厂记录</translation>
    </message>
    <message>
        <source>Line mode</source>
        <translation>流水线模式</translation>
    </message>
    <message>
        <source>Search again every few seconds and provision each new device once</source>
        <translation>每隔几秒重新搜索，每台新设备只配置一次</translation>
    </message>
    <message>
        <source>today: %1 succeeded, %2 failed</source>
        <translation>今日：成功 %1 台，失败 %2 台</translation>
    </message>
</context>
<context>
    <name>UpgradeLogoWidget</name>
    <message>
        <source>NO.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>DevType</source>
        <translation>设备类型</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>CloudID</source>
        <translation>云ID</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>BuildDate</source>
        <translation>编译日期</translation>
    </message>
    <message>
        <source>SelectAll</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>UnSelectAll</source>
        <translation>全不选</translation>
    </message>
    <message>
        <source>Login Success</source>
        <translation>登录成功</translation>
    </message>
    <message>
        <source>Need Reboot</source>
        <translation>需要重启</translation>
    </message>
    <message>
        <source>Set Ip Fail</source>
        <translation>设置IP失败</translation>
    </message>
    <message>
        <source>Network is error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>System is busying</source>
        <translation>系统忙</translation>
    </message>
    <message>
        <source>Login timeout</source>
        <translation>登录超时</translation>
    </message>
    <message>
        <source>Password is error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>The user is not existed</source>
        <translation>用户不存在</translation>
    </message>
    <message>
        <source>The user is locked</source>
        <translation>用户已被锁定</translation>
    </message>
    <message>
        <source>The user is in blacklist</source>
        <translation>用户在黑名单中</translation>
    </message>
    <message>
        <source>The user has logined</source>
        <translation>用户已登录</translation>
    </message>
    <message>
        <source>Cann&apos;t find the device</source>
        <translation>找不到设备</translation>
    </message>
    <message>
        <source>Unknow Error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Please select logo first</source>
        <translation>请先选择Logo</translation>
    </message>
    <message>
        <source>Logo size cannot be greater than 120kb</source>
        <translation>Logo大小不能超过120KB</translation>
    </message>
    <message>
        <source>Boot logo is abnormal</source>
        <translation>开机Logo异常</translation>
    </message>
    <message>
        <source>Logo cannot be used,please check whether the picture meets the requirements </source>
        <translation>Logo不可用，请检查图片是否符合要求</translation>
    </message>
    <message>
        <source>Channel logo is abnormal</source>
        <translation>通道Logo异常</translation>
    </message>
    <message>
        <source>Shutdown logo is abnormal</source>
        <translation>关机Logo异常</translation>
    </message>
    <message>
        <source>Blind logo is abnormal</source>
        <translation>遮挡Logo异常</translation>
    </message>
    <message>
        <source>Logo meets requirements</source>
        <translation>Logo符合要求</translation>
    </message>
    <message>
        <source>Upgrade Progress:</source>
        <translation>升级进度:</translation>
    </message>
    <message>
        <source>connect Failed:</source>
        <translation>连接失败:</translation>
    </message>
    <message>
        <source>select Failed:</source>
        <translation>等待失败:</translation>
    </message>
    <message>
        <source>recv Error:</source>
        <translation>接收错误:</translation>
    </message>
    <message>
        <source>Upgrade Success</source>
        <translation>升级成功</translation>
    </message>
    <message>
        <source>Upgrade Fail</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Upgrade Failed</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Start Upgrade</source>
        <translation>开始升级</translation>
    </message>
    <message>
        <source>Send Progress:</source>
        <translation>发送进度:</translation>
    </message>
    <message>
        <source>No enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Invaild upgrade packet</source>
        <translation>无效的升级包</translation>
    </message>
    <message>
        <source>Some part upgrade fail</source>
        <translation>部分升级失败</translation>
    </message>
    <message>
        <source>Invalid hardware</source>
        <translation>硬件不匹配</translation>
    </message>
    <message>
        <source>Invalid vendor</source>
        <translation>厂商不匹配</translation>
    </message>
    <message>
        <source>Invalid compalible</source>
        <translation>兼容性不符</translation>
    </message>
    <message>
        <source>Invalid version</source>
        <translation>版本无效</translation>
    </message>
    <message>
        <source>Invalid wifi drive</source>
        <translation>无效的WiFi驱动</translation>
    </message>
    <message>
        <source>Unknow error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Choose a file to open</source>
        <translation>选择要打开的文件</translation>
    </message>
    <message>
        <source>Logo(*.jpg)</source>
        <translation>Logo图片(*.jpg)</translation>
    </message>
    <message>
        <source>Logo(*.gif)</source>
        <translation>Logo图片(*.gif)</translation>
    </message>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation>反选</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Device Password</source>
        <translation>设备密码</translation>
    </message>
    <message>
        <source>Boot logo</source>
        <translation>开机Logo</translation>
    </message>
    <message>
        <source>Select Logo</source>
        <translation>选择Logo</translation>
    </message>
    <message>
        <source>Check Logo</source>
        <translation>检查Logo</translation>
    </message>
    <message>
        <source>Picture requirements(JPG)</source>
        <translation>图片要求(JPG)</translation>
    </message>
    <message>
        <source>a.Resolution:800*600</source>
        <translation>a.分辨率:800*600</translation>
    </message>
    <message>
        <source>b.File is no larger than 120KB without gradient JPG file</source>
        <translation>b.文件不超过120KB，且为无渐变的JPG文件</translation>
    </message>
    <message>
        <source>c.You can check the picture to confirm whether it meets the requirements</source>
        <translation>c.可点击检查Logo确认图片是否符合要求</translation>
    </message>
    <message>
        <source>d.You must select a boot logo before performing modification operations</source>
        <translation>d.修改前必须选择开机Logo</translation>
    </message>
    <message>
        <source>Steps:1.Search And Select NVR,Input Passward 2.Select Logo You Need 3.Input AppLink 4.Click Modify</source>
        <translation>步骤:1.搜索并勾选NVR，输入密码 2.选择所需Logo 3.输入App链接 4.点击修改</translation>
    </message>
    <message>
        <source>Channel background</source>
        <translation>通道背景</translation>
    </message>
    <message>
        <source>Picture requirements(GIF)</source>
        <translation>图片要求(GIF)</translation>
    </message>
    <message>
        <source>a.Recommended resolution(200*100)</source>
        <translation>a.建议分辨率(200*100)</translation>
    </message>
    <message>
        <source>b.Background color RGB (0,0,0)</source>
        <translation>b.背景色RGB (0,0,0)</translation>
    </message>
    <message>
        <source>Shutdown logo</source>
        <translation>关机Logo</translation>
    </message>
    <message>
        <source>a.Recommended resolution(800*600)</source>
        <translation>a.建议分辨率(800*600)</translation>
    </message>
    <message>
        <source>b.No gradient</source>
        <translation>b.无渐变</translation>
    </message>
    <message>
        <source>c.Use boot logo when not exist</source>
        <translation>c.未选择时使用开机Logo</translation>
    </message>
    <message>
        <source>Blind logo</source>
        <translation>遮挡Logo</translation>
    </message>
    <message>
        <source>AppDownloadLink</source>
        <translation>App下载链接</translation>
    </message>
    <message>
        <source>IOS App Link</source>
        <translation>iOS App链接</translation>
    </message>
    <message>
        <source>Android App Link</source>
        <translation>安卓App链接</translation>
    </message>
    <message>
        <source>a.If you want to modify, please enter the app link</source>
        <translation>a.如需修改，请输入App链接</translation>
    </message>
    <message>
        <source>b.Only support device version after 20200113</source>
        <translation>b.仅支持20200113之后的设备版本</translation>
    </message>
    <message>
        <source>GetLogoPrograms</source>
        <translation>生成Logo升级包</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>App Link</source>
        <translation>App链接</translation>
    </message>
    <message>
        <source>Reset Config Successfully</source>
        <translation>恢复默认配置成功</translation>
    </message>
    <message>
        <source>Reboot Successfully</source>
        <translation>重启成功</translation>
    </message>
    <message>
        <source>Reset Config Failed</source>
        <translation>恢复默认配置失败</translation>
    </message>
    <message>
        <source>Reboot Failed</source>
        <translation>重启失败</translation>
    </message>
    <message>
        <source>Get Upgrade information failed</source>
        <translation>获取升级信息失败</translation>
    </message>
    <message>
        <source>Make Program Failed</source>
        <translation>生成升级程序失败</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Please Select a Device</source>
        <translation>请选择设备</translation>
    </message>
    <message>
        <source>The previous operation is still running, please wait</source>
        <translation>上一次操作仍在进行，请稍候</translation>
    </message>
    <message>
        <source>Get applink information failed</source>
        <translation>获取应用链接信息失败</translation>
    </message>
    <message>
        <source>IP changed to %1</source>
        <translation>IP 已改为 %1</translation>
    </message>
    <message>
        <source>Search the local network for recorders; the table is cleared first</source>
        <translation>在局域网中搜索录像机（先清空列表）</translation>
    </message>
    <message>
        <source>Tick or untick every device shown in the table</source>
        <translation>勾选或取消勾选列表中显示的全部设备</translation>
    </message>
    <message>
        <source>Invert the ticks of the devices shown in the table</source>
        <translation>反选列表中显示的设备</translation>
    </message>
    <message>
        <source>Add a device by its address and log in to it</source>
        <translation>按地址添加设备并登录</translation>
    </message>
    <message>
        <source>Choose the picture; it is checked at once</source>
        <translation>选择图片，选好后立即检查</translation>
    </message>
    <message>
        <source>Check every chosen picture against the requirements</source>
        <translation>按要求检查所有已选图片</translation>
    </message>
    <message>
        <source>Build a logo upgrade file for each ticked device without burning it</source>
        <translation>为每台勾选的设备生成 Logo 升级文件，不烧录</translation>
    </message>
    <message>
        <source>Build a logo upgrade file for each ticked device and burn it into the device</source>
        <translation>为每台勾选的设备生成 Logo 升级文件并烧录到设备</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>文件无法读取</translation>
    </message>
    <message>
        <source>%1 bytes, more than %2 bytes</source>
        <translation>%1 字节，超过 %2 字节</translation>
    </message>
    <message>
        <source>not a JPEG file</source>
        <translation>不是 JPEG 文件</translation>
    </message>
    <message>
        <source>the JPEG data is damaged</source>
        <translation>JPEG 数据已损坏</translation>
    </message>
    <message>
        <source>not a GIF file</source>
        <translation>不是 GIF 文件</translation>
    </message>
    <message>
        <source>the GIF data is damaged</source>
        <translation>GIF 数据已损坏</translation>
    </message>
    <message>
        <source>%1 × %2, less than 2 × 1</source>
        <translation>%1 × %2，小于 2 × 1</translation>
    </message>
    <message>
        <source>%1 × %2, more than %3 × %4</source>
        <translation>%1 × %2，超过 %3 × %4</translation>
    </message>
    <message>
        <source>Program built: %1</source>
        <translation>已生成升级文件：%1</translation>
    </message>
    <message>
        <source>Programs are in %1</source>
        <translation>升级文件位于 %1</translation>
    </message>
    <message>
        <source>App link not taken: built before 20200113</source>
        <translation>未写入 App 链接：设备版本早于 20200113</translation>
    </message>
    <message>
        <source>iOS app link not taken: the device offers none</source>
        <translation>未写入 iOS App 链接：设备不支持</translation>
    </message>
    <message>
        <source>Takes app links for iOS and Android</source>
        <translation>支持 iOS 和 Android App 链接</translation>
    </message>
    <message>
        <source>Takes one app link, none for iOS</source>
        <translation>支持一个 App 链接，不支持 iOS</translation>
    </message>
</context>
<context>
    <name>UpgradeWidget</name>
    <message>
        <source>NO.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Destribe</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Mac Address</source>
        <translation>MAC地址</translation>
    </message>
    <message>
        <source>CloudID</source>
        <translation>云ID</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>BuildDate</source>
        <translation>编译日期</translation>
    </message>
    <message>
        <source>SelectAll</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>UnSelectAll</source>
        <translation>全不选</translation>
    </message>
    <message>
        <source>Login Success</source>
        <translation>登录成功</translation>
    </message>
    <message>
        <source>Need Reboot</source>
        <translation>需要重启</translation>
    </message>
    <message>
        <source>Set Ip Fail</source>
        <translation>设置IP失败</translation>
    </message>
    <message>
        <source>Network is error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>System is busying</source>
        <translation>系统忙</translation>
    </message>
    <message>
        <source>Login timeout</source>
        <translation>登录超时</translation>
    </message>
    <message>
        <source>Password is error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>The user is not existed</source>
        <translation>用户不存在</translation>
    </message>
    <message>
        <source>The user is locked</source>
        <translation>用户已被锁定</translation>
    </message>
    <message>
        <source>The user is in blacklist</source>
        <translation>用户在黑名单中</translation>
    </message>
    <message>
        <source>The user has logined</source>
        <translation>用户已登录</translation>
    </message>
    <message>
        <source>Cann&apos;t find the device</source>
        <translation>找不到设备</translation>
    </message>
    <message>
        <source>Unknow Error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>UnZip Program Fail</source>
        <translation>解压升级程序失败</translation>
    </message>
    <message>
        <source>Open InstallDesc Fail</source>
        <translation>打开InstallDesc失败</translation>
    </message>
    <message>
        <source>InstallDesc Too Large</source>
        <translation>InstallDesc过大</translation>
    </message>
    <message>
        <source>Upgrade Progress:</source>
        <translation>升级进度:</translation>
    </message>
    <message>
        <source>connect Failed:</source>
        <translation>连接失败:</translation>
    </message>
    <message>
        <source>select Failed:</source>
        <translation>等待失败:</translation>
    </message>
    <message>
        <source>recv Error:</source>
        <translation>接收错误:</translation>
    </message>
    <message>
        <source>Upgrade Success</source>
        <translation>升级成功</translation>
    </message>
    <message>
        <source>Upgrade Fail</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Invalid hardware</source>
        <translation>硬件不匹配</translation>
    </message>
    <message>
        <source>Upgrade Failed</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Start Upgrade</source>
        <translation>开始升级</translation>
    </message>
    <message>
        <source>Send Progress:</source>
        <translation>发送进度:</translation>
    </message>
    <message>
        <source>ImportConfigSuccess</source>
        <translation>导入配置成功</translation>
    </message>
    <message>
        <source>ImportConfigFailed</source>
        <translation>导入配置失败</translation>
    </message>
    <message>
        <source>No enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Invaild upgrade packet</source>
        <translation>无效的升级包</translation>
    </message>
    <message>
        <source>Some part upgrade fail</source>
        <translation>部分升级失败</translation>
    </message>
    <message>
        <source>Invalid vendor</source>
        <translation>厂商不匹配</translation>
    </message>
    <message>
        <source>Invalid compalible</source>
        <translation>兼容性不符</translation>
    </message>
    <message>
        <source>Invalid version</source>
        <translation>版本无效</translation>
    </message>
    <message>
        <source>Invalid wifi drive</source>
        <translation>无效的WiFi驱动</translation>
    </message>
    <message>
        <source>Unknow error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Please Select a Program</source>
        <translation>请选择升级程序</translation>
    </message>
    <message>
        <source>Please Select a Device</source>
        <translation>请选择设备</translation>
    </message>
    <message>
        <source>Choose a file to open</source>
        <translation>选择要打开的文件</translation>
    </message>
    <message>
        <source>Upgrade File(*.bin);;Files(*.*)</source>
        <translation>升级文件(*.bin);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>Config File(*.cfg)</source>
        <translation>配置文件(*.cfg)</translation>
    </message>
    <message>
        <source>The previous operation is still running, please wait</source>
        <translation>上一次操作仍在进行，请稍候</translation>
    </message>
    <message>
        <source>IP changed to %1</source>
        <translation>IP 已改为 %1</translation>
    </message>
    <message>
        <source>No package for hardware %1</source>
        <translation>没有适用于硬件 %1 的升级包</translation>
    </message>
    <message>
        <source>Names no hardware</source>
        <translation>未指定硬件</translation>
    </message>
    <message>
        <source>%1 packages for %2 hardware kinds</source>
        <translation>%1 个升级包，适用于 %2 种硬件</translation>
    </message>
    <message>
        <source>Skipped %1: %2</source>
        <translation>已跳过 %1：%2</translation>
    </message>
    <message>
        <source>Two packages for hardware %1: %2 and %3</source>
        <translation>硬件 %1 有两个升级包：%2 和 %3</translation>
    </message>
    <message>
        <source>Not a folder: %1</source>
        <translation>不是文件夹：%1</translation>
    </message>
    <message>
        <source>More than %1 files in the folder</source>
        <translation>文件夹中的文件超过 %1 个</translation>
    </message>
    <message>
        <source>No upgrade package in the folder</source>
        <translation>文件夹中没有升级包</translation>
    </message>
    <message>
        <source>Folder…</source>
        <translation>文件夹…</translation>
    </message>
    <message>
        <source>Choose a folder of upgrade files: each device gets the one for its hardware</source>
        <translation>选择升级文件所在的文件夹：每台设备使用与其硬件对应的升级文件</translation>
    </message>
    <message>
        <source>Choose a folder of upgrade files</source>
        <translation>选择升级文件所在的文件夹</translation>
    </message>
    <message>
        <source>Line mode</source>
        <translation>流水线模式</translation>
    </message>
    <message>
        <source>Search again every few seconds and upgrade each new device once</source>
        <translation>每隔几秒重新搜索，每台新设备只升级一次</translation>
    </message>
    <message>
        <source>today: %1 succeeded, %2 failed</source>
        <translation>今日：成功 %1 台，失败 %2 台</translation>
    </message>
</context>
<context>
    <name>DeviceTab</name>
    <message>
        <source>Batch finished: %1 succeeded, %2 failed</source>
        <translation>本批完成：%1 台成功，%2 台失败</translation>
    </message>
</context>
<context>
    <name>DeviceTableController</name>
    <message>
        <source>Another device in the list has the IP address %1</source>
        <translation>列表中另有设备使用 IP 地址 %1</translation>
    </message>
    <message>
        <source>IP changed from %1 to %2</source>
        <translation>IP 已由 %1 改为 %2</translation>
    </message>
</context>
<context>
    <name>StatusCellDelegate</name>
    <message>
        <source>Error code: %1</source>
        <translation>错误码：%1</translation>
    </message>
</context>
<context>
    <name>OnvifError</name>
    <message>
        <source>Camera unreachable: %1</source>
        <translation>摄像机无法连接：%1</translation>
    </message>
    <message>
        <source>The camera refused the user name or password</source>
        <translation>摄像机拒绝了用户名或密码</translation>
    </message>
    <message>
        <source>The camera answered with a fault</source>
        <translation>摄像机返回了错误</translation>
    </message>
    <message>
        <source>The camera answered HTTP %1</source>
        <translation>摄像机返回 HTTP %1</translation>
    </message>
    <message>
        <source>The camera&apos;s answer is not understood: %1</source>
        <translation>无法识别摄像机的应答：%1</translation>
    </message>
    <message>
        <source>The camera offers no HTTP firmware upgrade; nothing uploaded</source>
        <translation>摄像机不支持 HTTP 固件升级，未上传任何文件</translation>
    </message>
    <message>
        <source>The camera refused the firmware (HTTP %1)</source>
        <translation>摄像机拒绝了固件（HTTP %1）</translation>
    </message>
    <message>
        <source>The camera refused the firmware (HTTP %1): %2</source>
        <translation>摄像机拒绝了固件（HTTP %1）：%2</translation>
    </message>
    <message>
        <source>The camera did not come back</source>
        <translation>摄像机未能恢复在线</translation>
    </message>
    <message>
        <source>Cannot read the firmware file: %1</source>
        <translation>无法读取固件文件：%1</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
</context>
<context>
    <name>OnvifTab</name>
    <message>
        <source>Tick or untick every camera shown in the table</source>
        <translation>勾选或取消勾选表中显示的所有摄像机</translation>
    </message>
    <message>
        <source>SelectAll</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>UnSelectAll</source>
        <translation>全不选</translation>
    </message>
    <message>
        <source>Search the local network for ONVIF cameras and read each one&apos;s information with the user and password below; the table is cleared first</source>
        <translation>在局域网中搜索 ONVIF 摄像机，并用下方的用户名和密码读取每台摄像机的信息；搜索前先清空表格</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Reboot every ticked camera</source>
        <translation>重启所有勾选的摄像机</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Restore the factory default of every ticked camera, of the kind chosen beside it; asks first</source>
        <translation>将所有勾选的摄像机按旁边选择的方式恢复出厂设置；执行前先确认</translation>
    </message>
    <message>
        <source>Factory default</source>
        <translation>恢复出厂</translation>
    </message>
    <message>
        <source>Soft keeps the network settings; Hard erases them too</source>
        <translation>软恢复保留网络设置；硬恢复连网络设置一并清除</translation>
    </message>
    <message>
        <source>Soft</source>
        <translation>软恢复</translation>
    </message>
    <message>
        <source>Hard</source>
        <translation>硬恢复</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>固件</translation>
    </message>
    <message>
        <source>Choose the firmware file for the cameras</source>
        <translation>选择摄像机的固件文件</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Upgrade every ticked camera with the chosen file and wait for each to come back</source>
        <translation>用所选文件升级所有勾选的摄像机，并等待每台重新上线</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>厂商</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>正在连接</translation>
    </message>
    <message>
        <source>connected, firmware %1</source>
        <translation>已连接，固件 %1</translation>
    </message>
    <message>
        <source>uploading %1%</source>
        <translation>正在上传 %1%</translation>
    </message>
    <message>
        <source>waiting for the camera</source>
        <translation>等待摄像机重新上线</translation>
    </message>
    <message>
        <source>upgraded %1 → %2</source>
        <translation>已升级 %1 → %2</translation>
    </message>
    <message>
        <source>rebooting</source>
        <translation>正在重启</translation>
    </message>
    <message>
        <source>soft factory default, restarting</source>
        <translation>已软恢复出厂设置，正在重启</translation>
    </message>
    <message>
        <source>hard factory default, restarting</source>
        <translation>已硬恢复出厂设置，正在重启</translation>
    </message>
    <message>
        <source>reading its information</source>
        <translation>正在读取信息</translation>
    </message>
    <message>
        <source>queued</source>
        <translation>排队中</translation>
    </message>
    <message>
        <source>ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The previous operation is still running, please wait</source>
        <translation>上一次操作仍在进行，请稍候</translation>
    </message>
    <message>
        <source>Tick the cameras first</source>
        <translation>请先勾选摄像机</translation>
    </message>
    <message>
        <source>The search could not run: %1</source>
        <translation>无法进行搜索：%1</translation>
    </message>
    <message>
        <source>Choose a file to open</source>
        <translation>选择要打开的文件</translation>
    </message>
    <message>
        <source>Files(*)</source>
        <translation>所有文件(*)</translation>
    </message>
    <message>
        <source>Choose the firmware file first</source>
        <translation>请先选择固件文件</translation>
    </message>
    <message>
        <source>Restore the hard factory default of %1 camera(s)? Every setting is erased, the network settings too, so they may no longer be reachable at their addresses.</source>
        <translation>将 %1 台摄像机硬恢复出厂设置？所有设置都将清除，网络设置也不例外，之后可能无法再通过原地址访问它们。</translation>
    </message>
    <message>
        <source>Restore the soft factory default of %1 camera(s)? Their settings are erased; the network settings are kept.</source>
        <translation>将 %1 台摄像机软恢复出厂设置？其设置将被清除，网络设置保留。</translation>
    </message>
</context>
</TS>
